// libFuzzer target for qk::parse. Any bytes must either parse or fail with the parser's own errors
// (a JsonError whose offset lies in the text and whose message carries it, or the number
// conversions' out-of-range error). Whatever parses must survive the writer in both layouts: the
// written text parses again, and from the second writing on the text no longer changes (the first
// writing may still turn 2.0 into the integer 2 and -0.0 into 0).
#include "qk/json.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

std::string written(const qk::Value& v, bool compact) {
    std::string out;
    v.write(out, 2, compact);
    return out;
}

void check_error(const qk::JsonError& e, std::size_t size) {
    const std::string what = e.what();
    if (e.offset > size) __builtin_trap();
    if (what != "trailing content after JSON value" && !what.ends_with(" (offset " + std::to_string(e.offset) + ")"))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qk::Value value;
    try {
        value = qk::parse(text);
    } catch (const qk::JsonError& e) {
        check_error(e, size);
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    // An exception from here on escapes and is reported as a crash.
    for (bool compact : {true, false}) {
        const std::string second = written(qk::parse(written(value, compact)), compact);
        if (written(qk::parse(second), compact) != second) __builtin_trap();
    }
    return 0;
}
