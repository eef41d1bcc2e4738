/*
 * Unit tests for qk::Value, the JSON tree node. Small helpers build values of one kind each, and
 * sample() builds an object with one member per kind that most tests read from. The getters
 * get_str, get_arr, get_int and get_bool are checked to return the stored value only when the
 * receiver is an Object, the key matches exactly and the member has the right kind; in every other
 * case they return the caller's default. Further tests fix the Kind numbering, what moves and
 * copies do to every field, and the byte order in which object keys are iterated.
 */
#include "qk/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Sets only the kind and its matching payload field; every other field stays as a
// default-constructed Value leaves it.
qk::Value integer(std::int64_t i) {
    qk::Value v;
    v.kind = qk::Value::Integer;
    v.int_val = i;
    return v;
}

qk::Value number(double d) {
    qk::Value v;
    v.kind = qk::Value::Number;
    v.num_val = d;
    return v;
}

qk::Value text(const std::string& s) {
    qk::Value v;
    v.kind = qk::Value::String;
    v.str = s;
    return v;
}

qk::Value boolean(bool b) {
    qk::Value v;
    v.kind = qk::Value::Bool;
    v.bool_val = b;
    return v;
}

// An object with one member of every kind.
qk::Value sample() {
    qk::Value v;
    v.kind = qk::Value::Object;
    v.obj["null"] = qk::Value();
    v.obj["yes"] = boolean(true);
    v.obj["seven"] = integer(7);
    v.obj["seven_nine"] = number(7.9);
    v.obj["word"] = text("hello");
    v.obj["seven_text"] = text("7");
    v.obj["true_text"] = text("true");
    // Indexing obj first inserts a default (Null) member and then changes its kind in place.
    // "list" gets one Integer and "inner" stays an empty object, which makes the nine members that
    // the move and copy tests count.
    v.obj["list"].kind = qk::Value::Array;
    v.obj["list"].arr.push_back(integer(1));
    v.obj["inner"].kind = qk::Value::Object;
    return v;
}

// Kind must be 4 bytes wide with the enumerators numbered 0 to 6 in this order, so code that
// stores or compares a kind as a plain integer keeps working.
TEST(JsonValue, KindNumbering) {
    EXPECT_EQ(sizeof(qk::Value::Kind), 4u);
    const qk::Value::Kind kinds[] = {qk::Value::Null,   qk::Value::Bool,  qk::Value::Integer, qk::Value::Number,
                                     qk::Value::String, qk::Value::Array, qk::Value::Object};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(kinds[i], i);
    const qk::Value v;
    EXPECT_EQ(v.kind, qk::Value::Null);
}

TEST(JsonValue, GetStr) {
    const qk::Value v = sample();
    EXPECT_EQ(v.get_str("word", "d"), "hello");
    EXPECT_EQ(v.get_str("missing", "d"), "d");
    // "seven" is an Integer, and get_str converts nothing, so the default comes back.
    EXPECT_EQ(v.get_str("seven", "d"), "d");
    EXPECT_EQ(v.get_str("Word", "d"), "d");  // keys are case-sensitive
    // An Array or String receiver has no members, so the lookup falls back to the default even
    // when the string's own text equals the key.
    EXPECT_EQ(v.obj.at("list").get_str("word", "d"), "d");
    EXPECT_EQ(text("word").get_str("word", "d"), "d");
}

TEST(JsonValue, GetArr) {
    const qk::Value v = sample();
    ASSERT_EQ(v.get_arr("list").size(), 1u);
    // The address check shows get_arr returns a reference to the stored vector itself rather than
    // a copy.
    EXPECT_EQ(&v.get_arr("list"), &v.obj.at("list").arr);
    // A missing key, an Object member and a String member all give an empty array instead of
    // failing.
    for (const char* key : {"missing", "inner", "word"}) EXPECT_TRUE(v.get_arr(key).empty()) << key;
    EXPECT_TRUE(v.obj.at("list").get_arr("list").empty());
    EXPECT_EQ(&v.get_arr("missing"), &v.get_arr("word"));  // the one shared empty vector
}

TEST(JsonValue, GetInt) {
    const qk::Value v = sample();
    EXPECT_EQ(v.get_int("seven", -1), 7);
    // A Number member is truncated toward zero, so 7.9 gives 7; the string "7", Bool, Null,
    // missing keys and arrays all give the default.
    EXPECT_EQ(v.get_int("seven_nine", -1), 7);
    for (const char* key : {"seven_text", "yes", "null", "missing", "list"}) EXPECT_EQ(v.get_int(key, -1), -1) << key;
    // An Integer receiver is not an object, so the default comes back even though its own value is
    // 7.
    EXPECT_EQ(integer(7).get_int("seven", -1), -1);
}

TEST(JsonValue, GetIntTruncatesNumbers) {
    const std::pair<double, std::int64_t> cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {4294967298.0, 4294967298},  // 2^32 + 2, whose low 32 bits the launcher keeps
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
        {9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {1e300, std::numeric_limits<std::int64_t>::min()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::min()},
        {std::nan(""), std::numeric_limits<std::int64_t>::min()},
    };
    // The default 5 never appears in these cases. Any Number is converted, and values outside the
    // int64 range, both infinities and NaN all give the int64 minimum; -2^63 is exactly
    // representable, so it is in range.
    for (const auto& [d, expected] : cases) {
        qk::Value v;
        v.kind = qk::Value::Object;
        v.obj["n"] = number(d);
        EXPECT_EQ(v.get_int("n", 5), expected) << d;
    }
}

TEST(JsonValue, GetBool) {
    const qk::Value v = sample();
    EXPECT_TRUE(v.get_bool("yes", false));
    // Only a Bool member counts: the Integer 7, the string "true" and Null all give the default.
    for (const char* key : {"seven", "true_text", "null", "missing"}) EXPECT_FALSE(v.get_bool(key, false)) << key;
    EXPECT_TRUE(v.get_bool("missing", true));
}

TEST(JsonValue, MoveLeavesSourceEmpty) {
    // A Value carries str, arr and obj whatever its kind, so the test fills str and arr on an
    // Object to check that moving empties every container in the source.
    qk::Value source = sample();
    source.str = std::string(100, 'x');  // beyond any small-string buffer
    source.arr.push_back(integer(3));
    qk::Value list;
    list.kind = qk::Value::Array;
    list.arr.push_back(std::move(source));
    EXPECT_TRUE(source.str.empty());
    EXPECT_TRUE(source.arr.empty());
    EXPECT_TRUE(source.obj.empty());
    EXPECT_EQ(list.arr[0].obj.size(), 9u);

    qk::Value target = text(std::string(100, 'y'));
    qk::Value other = sample();
    other.str = std::string(100, 'z');
    // Move assignment carries the kind and every field, including a str that an Object does not
    // use, and leaves the source's containers empty.
    target = std::move(other);
    EXPECT_EQ(target.kind, qk::Value::Object);
    EXPECT_EQ(target.str, std::string(100, 'z'));
    EXPECT_EQ(target.obj.size(), 9u);
    EXPECT_TRUE(other.str.empty());
    EXPECT_TRUE(other.obj.empty());
}

TEST(JsonValue, CopyIsDeep) {
    const qk::Value original = sample();
    qk::Value copy = original;
    // Changes made through the copy at three depths (an array element, an inner object, a string)
    // must leave the original untouched, so the copy owns the whole tree.
    copy.obj["list"].arr[0].int_val = 99;
    copy.obj["inner"].obj["added"] = integer(1);
    copy.obj["word"].str = "changed";
    EXPECT_EQ(original.obj.at("list").arr[0].int_val, 1);
    EXPECT_TRUE(original.obj.at("inner").obj.empty());
    EXPECT_EQ(original.get_str("word", ""), "hello");

    qk::Value assigned;
    assigned = original;
    assigned.obj.clear();
    EXPECT_EQ(original.obj.size(), 9u);
}

TEST(JsonValue, KeysInByteOrder) {
    qk::Value v;
    v.kind = qk::Value::Object;
    for (const char* key : {"b", "\xc3\xa9", "a", "ab", "B", ""}) v.obj[key] = qk::Value();
    std::string order;
    // Keys come out in byte order: the empty key first, 'B' (0x42) before 'a' (0x61), "a" before
    // its extension "ab", and the key whose first byte is 0xc3 last, after every ASCII key.
    for (const auto& [key, member] : v.obj) order += "[" + key + "]";
    EXPECT_EQ(order, "[][B][a][ab][b][\xc3\xa9]");
}

}  // namespace
