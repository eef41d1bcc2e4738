/*
 * Tests for Value::write, Value::escape and the round trip through qk::parse. The written() helper
 * writes one value into an empty string with a chosen indent and layout. Cases cover scalars,
 * numbers formatted like printf's %.14g, NaN and infinities written as null, string escaping, and
 * the pretty and compact layouts. Further cases check that output is appended and that parsing the
 * writer's text and writing it again reproduces it, noting where a number's kind changes.
 */
#include "qk/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace std::string_literals;

namespace {

qk::Value number(double d) {
    qk::Value v;
    v.kind = qk::Value::Number;
    v.num_val = d;
    return v;
}

// The defaults select the pretty layout with a two-space indent, which most cases use.
std::string written(const qk::Value& v, std::int32_t indent = 2, bool compact = false) {
    std::string out;
    v.write(out, indent, compact);
    return out;
}

TEST(JsonWrite, Scalars) {
    qk::Value v;
    EXPECT_EQ(written(v), "null");
    v.kind = qk::Value::Bool;
    EXPECT_EQ(written(v), "false");
    v.bool_val = true;
    EXPECT_EQ(written(v), "true");
    v.kind = qk::Value::Integer;
    for (const auto& [i, text] : {std::pair<std::int64_t, const char*>{-9, "-9"},
                                  {0, "0"},
                                  {1234567890123, "1234567890123"},
                                  {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
                                  {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"}}) {
        v.int_val = i;
        EXPECT_EQ(written(v), text);
    }
    // A kind outside the enumeration writes nothing and leaves the output as it was.
    v.kind = static_cast<qk::Value::Kind>(9);
    EXPECT_EQ(written(v), "");
}

TEST(JsonWrite, NumbersLikePrintfG14) {
    // %.14g keeps 14 significant digits, drops trailing zeros and uses exponent form when the
    // exponent is below -4 or at least 14. So 1e14 becomes "1e+14" while 12345678901234 (exponent
    // 13) stays plain, and 0.0001 stays plain while 0.00001 becomes "1e-05".
    const std::pair<double, const char*> cases[] = {
        {2.0, "2"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {1e20, "1e+20"},
        {1e14, "1e+14"},
        {12345678901234.0, "12345678901234"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {123456789.123456789, "123456789.12346"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.33333333333333"},
        {std::numeric_limits<double>::max(), "1.7976931348623e+308"},
    };
    for (const auto& [d, text] : cases) EXPECT_EQ(written(number(d)), text) << d;
}

// NaN and infinity have no JSON form; null keeps the written document readable.
TEST(JsonWrite, NonFiniteNumbersAsNull) {
    qk::Value v;
    v.kind = qk::Value::Array;
    for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        v.arr.push_back(number(d));
    EXPECT_EQ(written(v), "[null,null,null]");
    // Parsing the written text yields Null members, so the array keeps its length and reads back
    // as valid JSON.
    EXPECT_EQ(qk::parse(written(v)).arr.at(2).kind, qk::Value::Null);
}

TEST(JsonWrite, Escape) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b\x7f\xc3\xa9", "\"\\u001b\x7f\xc3\xa9\""},
        {"a/b", "\"a/b\""},
        {"\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
        {"\0\x01\x0b\x1f "s, R"("\u0000\u0001\u000b\u001f ")"},
        {"", "\"\""},
    };
    for (const auto& [raw, text] : cases) {
        // escape appends to out instead of replacing it, which the "keep" prefix proves.
        std::string out = "keep";
        qk::Value::escape(raw, out);
        EXPECT_EQ(out, "keep" + text);
    }
}

TEST(JsonWrite, EmptyContainersInBothLayouts) {
    for (bool compact : {false, true}) {
        EXPECT_EQ(written(qk::parse("[]"), 2, compact), "[]");
        EXPECT_EQ(written(qk::parse("{}"), 2, compact), "{}");
    }
}

TEST(JsonWrite, PrettyLayout) {
    // Members are written in key order whatever the input order, one per line after the indent,
    // with ": " between key and value; arrays join their elements with a bare comma.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"b":[1,2],"a":"x"})", "{\n  \"a\": \"x\",\n  \"b\": [1,2]\n}"},
        // The indent does not grow with depth; every closing brace starts its line.
        {R"({"a":{"b":1}})", "{\n  \"a\": {\n  \"b\": 1\n}\n}"},
        // Arrays stay on one line; an object inside one is still pretty.
        {R"([{"k":null},{}])", "[{\n  \"k\": null\n},{}]"},
    };
    for (const auto& [json, text] : cases) EXPECT_EQ(written(qk::parse(json)), text) << json;
    // An indent of 4 gives four spaces at every depth, and 0 gives none while keeping the line
    // breaks.
    EXPECT_EQ(written(qk::parse(R"({"a":{"b":1}})"), 4), "{\n    \"a\": {\n    \"b\": 1\n}\n}");
    EXPECT_EQ(written(qk::parse(R"({"a":1})"), 0), "{\n\"a\": 1\n}");
    // A negative count of spaces is no spaces, rather than a wrapped-around huge one.
    EXPECT_EQ(written(qk::parse(R"({"a":1})"), -3), "{\n\"a\": 1\n}");
}

TEST(JsonWrite, CompactLayout) {
    // Compact output drops all of the input's whitespace but still sorts keys, at the top level
    // and inside an object within an array.
    EXPECT_EQ(written(qk::parse(R"({ "b" : [1, {"y":2,"x":true}], "a" : "x" })"), 2, true),
              R"({"a":"x","b":[1,{"x":true,"y":2}]})");
}

TEST(JsonWrite, AppendsToOutput) {
    std::string out = "prefix:";
    // Successive writes concatenate onto the same string, and an empty object adds no newline even
    // in pretty layout.
    qk::parse("[1]").write(out, 2, true);
    qk::parse("{}").write(out, 2, false);
    EXPECT_EQ(out, "prefix:[1]{}");
}

// Text in the writer's own form comes back byte for byte; kinds survive except where the
// number's text has no fraction (2.0 -> "2" -> Integer).
TEST(JsonRoundTrip, WriteParseWrite) {
    // canonical is already in the writer's compact form: keys in byte order with the empty key
    // first, numbers as %.14g prints them, and the control byte escaped. It is a fixed point for
    // compact writing. The pretty text at each indent is also a fixed point, and compacting it
    // gives canonical back, so layout never changes content.
    const std::string canonical =
        R"({"":"","a":[1,-2,2.5,1e+20,1e-05,"x\u001b\"\\",true,false,null],"b":{"c":{"d":[[],{}]}},)"
        R"("big":-9223372036854775808,")" "\xc3\xa9" R"(":")" "\x7f" R"("})";
    const qk::Value v = qk::parse(canonical);
    EXPECT_EQ(written(v, 0, true), canonical);
    for (const std::int32_t indent : {0, 2, 7}) {
        const std::string pretty = written(v, indent, false);
        EXPECT_EQ(written(qk::parse(pretty), indent, false), pretty);
        EXPECT_EQ(written(qk::parse(pretty), 0, true), canonical);
    }
    EXPECT_EQ(v.obj.at("a").arr[2].kind, qk::Value::Number);
    EXPECT_EQ(v.obj.at("a").arr[1].kind, qk::Value::Integer);

    // Number 2.0 is written as "2", which parses back as an Integer. -0.0 is written as "-0",
    // which parses as Integer 0 and loses the sign.
    const qk::Value two = qk::parse(written(number(2.0)));
    EXPECT_EQ(two.kind, qk::Value::Integer);
    EXPECT_EQ(two.int_val, 2);
    const qk::Value minus_zero = qk::parse(written(number(-0.0)));
    EXPECT_EQ(minus_zero.kind, qk::Value::Integer);
    EXPECT_EQ(minus_zero.int_val, 0);
}

TEST(JsonRoundTrip, NumbersKeepFourteenDigits) {
    for (double d : {0.1, 1.0 / 3.0, 123456789.123456789, 6.02214076e23, -1.6e-19, 1e300}) {
        const qk::Value back = qk::parse(written(number(d)));
        EXPECT_EQ(back.kind, qk::Value::Number) << d;
        // The relative tolerance of 1e-13 fits 14 significant digits. For example, 1/3 written as
        // 0.33333333333333 is off by about 3.3e-15, under the allowed 3.3e-14. Writing the parsed
        // value again must give the same text, so a second round trip changes nothing.
        EXPECT_NEAR(back.num_val, d, std::abs(d) * 1e-13) << d;
        EXPECT_EQ(written(back), written(number(d))) << d;
    }
}

}  // namespace
