/*
 * Pins down the parser's dialect through qk::parse and, in one test, a bare detail::Parser: exact
 * error messages and offsets, which kind each number spelling gets, how strings decode, whitespace
 * and duplicate keys, where the cursor stops, and the nesting bound. The table-driven tests stream
 * each case's input text into the failure message so that a failing row can be found.
 */
#include "qk/json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

using namespace std::string_literals;

namespace {

// One rejected document: `message` must equal the whole what(), offset suffix included. For
// trailing content, `offset` is the first non-space byte after the value.
struct ErrorCase {
    std::string text;
    std::string message;  // the whole what()
    std::uint64_t offset;
};

TEST(JsonParse, Errors) {
    const ErrorCase cases[] = {
        {"", "unexpected end (offset 0)", 0},
        {"   ", "unexpected end (offset 3)", 3},
        {"[", "unexpected end (offset 1)", 1},
        {"\xEF\xBB\xBF{}", "bad number (offset 0)", 0},
        {"01", "trailing content after JSON value", 1},
        {"[] x", "trailing content after JSON value", 3},
        {"1 2", "trailing content after JSON value", 2},
        {"true1", "trailing content after JSON value", 4},
        {"[01]", "expected ',' (offset 2)", 2},
        {"-", "bad number (offset 1)", 1},
        {"-x", "bad number (offset 1)", 1},
        {".5", "bad number (offset 0)", 0},
        {"+1", "bad number (offset 0)", 0},
        {"}", "bad number (offset 0)", 0},
        {"[1,]", "bad number (offset 3)", 3},
        {"[1 2]", "expected ',' (offset 3)", 3},
        {"[1", "expected ',' (offset 2)", 2},
        {"[truex]", "expected ',' (offset 5)", 5},
        {"tru", "bad literal (offset 0)", 0},
        {"trux", "bad literal (offset 0)", 0},
        {" fals", "bad literal (offset 1)", 1},
        {"[nul]", "bad literal (offset 1)", 1},
        {"{a:1}", "expected '\"' (offset 1)", 1},
        {"{", "expected '\"' (offset 1)", 1},
        {"{\"a\":1,}", "expected '\"' (offset 7)", 7},
        {"{\"a\" 1}", "expected ':' (offset 5)", 5},
        {"{\"a\":1 \"b\":2}", "expected ',' (offset 7)", 7},
        {"{\"a\":}", "bad number (offset 5)", 5},
        {"\"\\x\"", "bad escape char (offset 3)", 3},
        {"\"abc\\", "bad escape (offset 5)", 5},
        {"\"\\u12", "bad \\u escape (offset 3)", 3},
        {"\"\\u12g4\"", "bad hex digit in \\u (offset 6)", 6},
        {"\"abc", "unterminated string (offset 4)", 4},
        {"[\"abc\\\"]", "unterminated string (offset 8)", 8},
    };
    for (const auto& c : cases) {
        try {
            qk::parse(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const qk::JsonError& e) {
            EXPECT_EQ(e.what(), c.message) << c.text;
            EXPECT_EQ(e.offset, c.offset) << c.text;
        }
    }
}

TEST(JsonParse, ScalarKinds) {
    struct Case {
        std::string text;
        qk::Value::Kind kind;
        std::int64_t int_val;
        double num_val;
    };
    // The kind follows the spelling, not the value: "2.0" is a Number and "-0" an Integer. "1.",
    // "1e" and "1e+" pass the scanner, and stod reads only their leading 1. The smallest int64
    // fits stoll because the minus sign is part of the token.
    const Case cases[] = {
        {"2", qk::Value::Integer, 2, 0},
        {"-0", qk::Value::Integer, 0, 0},
        {" 0 ", qk::Value::Integer, 0, 0},
        {"-9223372036854775808", qk::Value::Integer, std::numeric_limits<std::int64_t>::min(), 0},
        {"1.", qk::Value::Number, 0, 1},
        {"1e", qk::Value::Number, 0, 1},
        {"1e+", qk::Value::Number, 0, 1},
        {"2.0", qk::Value::Number, 0, 2},
        {"1E2", qk::Value::Number, 0, 100},
        {"-1.5e-3", qk::Value::Number, 0, -0.0015},
        {"0.25", qk::Value::Number, 0, 0.25},
    };
    for (const auto& c : cases) {
        const qk::Value v = qk::parse(c.text);
        EXPECT_EQ(v.kind, c.kind) << c.text;
        EXPECT_EQ(v.int_val, c.int_val) << c.text;
        EXPECT_EQ(v.num_val, c.num_val) << c.text;
    }
    EXPECT_EQ(qk::parse("true").kind, qk::Value::Bool);
    EXPECT_TRUE(qk::parse("true").bool_val);
    EXPECT_EQ(qk::parse("false").kind, qk::Value::Bool);
    EXPECT_FALSE(qk::parse("false").bool_val);
    EXPECT_EQ(qk::parse("null").kind, qk::Value::Null);
}

TEST(JsonParse, NumbersOutOfRangeThrowConversionErrors) {
    // These escape as std::out_of_range from stoll or stod, not as JsonError, even from inside
    // containers. what() is compared with the name of the conversion that overflowed.
    // 9223372036854775808 is one past the int64 maximum.
    const std::pair<std::string, std::string> cases[] = {
        {"99999999999999999999", "stoll"},
        {"9223372036854775808", "stoll"},
        {"1e999", "stod"},
        {"[0, {\"a\": -1e999}]", "stod"},
    };
    for (const auto& [text, message] : cases) {
        try {
            qk::parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const qk::JsonError& e) {
            ADD_FAILURE() << text << " gave JsonError " << e.what();
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(e.what(), message) << text;
        }
    }
}

TEST(JsonParse, Strings) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"a\tb\nc\"", "a\tb\nc"},  // raw control characters are kept
        {"\"a\0b\""s, "a\0b"s},
        {"\"\xff\xfe\"", "\xff\xfe"},  // invalid UTF-8 passes unchecked
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
        {R"("\u0041\u07ff\u0800\uffff")", "A\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {R"("\ud83d\ude00")", "\xED\xA0\xBD\xED\xB8\x80"},  // halves are not paired
        {R"("\u0000")", "\0"s},
    };
    for (const auto& [json, expected] : cases) {
        const qk::Value v = qk::parse(json);
        EXPECT_EQ(v.kind, qk::Value::String) << json;
        EXPECT_EQ(v.str, expected) << json;
    }
}

TEST(JsonParse, ContainersAndWhitespace) {
    // All six whitespace bytes, including vertical tab and form feed, between every token.
    const qk::Value v = qk::parse(" \t\n\v\f\r{\v\"b\"\f:\r[\v1\f,\t\"x\"\n]\v,\f\"a\"\r:\t{ }\n} \v");
    ASSERT_EQ(v.kind, qk::Value::Object);
    ASSERT_EQ(v.obj.size(), 2u);
    const qk::Value& b = v.obj.at("b");
    ASSERT_EQ(b.kind, qk::Value::Array);
    ASSERT_EQ(b.arr.size(), 2u);
    EXPECT_EQ(b.arr[0].int_val, 1);
    EXPECT_EQ(b.arr[1].str, "x");
    EXPECT_EQ(v.obj.at("a").kind, qk::Value::Object);
    EXPECT_TRUE(v.obj.at("a").obj.empty());
    EXPECT_TRUE(qk::parse("[ ]").arr.empty());
    EXPECT_EQ(qk::parse("[ ]").kind, qk::Value::Array);
}

TEST(JsonParse, LastDuplicateKeyWins) {
    // Three members but two keys: the map assignment replaces "a", so only the string survives and
    // the size stays 2.
    const qk::Value v = qk::parse(R"({"a": 1, "b": 2, "a": "second"})");
    EXPECT_EQ(v.obj.size(), 2u);
    EXPECT_EQ(v.get_str("a", ""), "second");
}

TEST(JsonParse, ParserLeavesPosAfterValue) {
    const std::string text = " true x";
    // A bare Parser stops right after its value. pos 5 is the space after "true", which only
    // parse() would go on to reject as trailing content.
    qk::detail::Parser p{&text};
    const qk::Value v = p.value();
    EXPECT_TRUE(v.bool_val);
    EXPECT_EQ(p.pos, 5u);

    // number() ends at the first non-digit without complaint, so "12abc" leaves pos at 2.
    const std::string digits = "12abc";
    qk::detail::Parser n{&digits};
    EXPECT_EQ(n.number().int_val, 12);
    EXPECT_EQ(n.pos, 2u);
}

// Builds depth copies of open, then inner, then depth copies of close; nested(2, "[", "7", "]") is
// "[[7]]".
std::string nested(unsigned depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string s;
    for (unsigned i = 0; i < depth; ++i) s += open;
    s += inner;
    for (unsigned i = 0; i < depth; ++i) s += close;
    return s;
}

TEST(JsonParse, NestingBound) {
    const unsigned limit = qk::detail::kMaxDepth;
    ASSERT_EQ(limit, 1000u);
    qk::Value v = qk::parse(nested(limit, "[", "7", "]"));
    for (unsigned i = 0; i < limit; ++i) {
        ASSERT_EQ(v.kind, qk::Value::Array);
        // The inner value lives inside v's own array, so it is moved to a local before v is
        // replaced.
        qk::Value inner = std::move(v.arr.at(0));
        v = std::move(inner);
    }
    EXPECT_EQ(v.int_val, 7);
    EXPECT_EQ(qk::parse(nested(limit, "{\"k\":", "1", "}")).kind, qk::Value::Object);

    // The bracket that opens level 1001 is reported, wherever it stands and whatever follows.
    const std::pair<std::string, std::uint64_t> cases[] = {
        {nested(limit + 1, "[", "", "]"), limit},
        {nested(limit, " [", "{}", "]"), 2 * limit},
        {nested(limit, "{\"k\":", "[", "}"), 5 * limit},
        {std::string(100000, '['), limit},
    };
    // With 1001 bare brackets the deepest sits at index 1000. Each " [" is two bytes, so the "{"
    // at level 1001 sits at 2000, and each {"k": is five bytes, giving 5000. The 100000-bracket
    // case fails at 1000, long before the text ends.
    for (const auto& [text, offset] : cases) {
        try {
            qk::parse(text);
            ADD_FAILURE() << "accepted " << text.size() << " bytes";
        } catch (const qk::JsonError& e) {
            EXPECT_EQ(e.what(), "nesting too deep (offset " + std::to_string(offset) + ")");
            EXPECT_EQ(e.offset, offset);
        }
    }
    // Depth is counted by open containers, not by how many were seen: siblings do not add up.
    EXPECT_EQ(qk::parse("[" + nested(limit - 1, "[", "", "]") + "," + nested(limit - 1, "[", "", "]") + "]").arr.size(),
              2u);
}

}  // namespace
