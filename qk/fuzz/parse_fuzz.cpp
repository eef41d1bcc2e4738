// libFuzzer target for qk::parse. Any bytes must either parse or fail with the parser's own errors
// (a JsonError whose offset lies in the text and whose message carries it, or the number
// conversions' out-of-range error). Whatever parses must survive the writer in both layouts: the
// written text parses again, and from the second writing on the text no longer changes (the first
// writing may still turn 2.0 into the integer 2 and -0.0 into 0). The one known exception: a
// number whose 14 written digits round below the smallest normal double reads back as an
// underflow, which the double conversion reports as out of range.
#include "qk/json.hpp"

#include <cmath>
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

bool rounds_below_normal(const qk::Value& v) {
    if (v.kind == qk::Value::Number) return v.num_val != 0 && std::abs(v.num_val) < 2.22507385850725e-308;
    for (const qk::Value& e : v.arr)
        if (rounds_below_normal(e)) return true;
    for (const auto& [key, member] : v.obj)
        if (rounds_below_normal(member)) return true;
    return false;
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
    // Any other exception from here on escapes and is reported as a crash.
    for (bool compact : {true, false}) {
        std::string second;
        try {
            second = written(qk::parse(written(value, compact)), compact);
        } catch (const std::out_of_range&) {
            if (!rounds_below_normal(value)) throw;
            return 0;
        }
        if (written(qk::parse(second), compact) != second) __builtin_trap();
    }
    return 0;
}
