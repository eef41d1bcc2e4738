// Every file of the public JSON parsing test suite: no crash, no hang, no unbounded recursion,
// and accept or reject as this dialect's rules decide.
#include "qk/json.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Files where this dialect departs from standard JSON (y_ accepted, n_ rejected), and every i_ file
// (implementation-defined), each under the rule that decides it. A rejection must come from the
// named rule: `reason` is the start of the exception's message.
struct Rule {
    // Text shown in every failure message, naming the rule that decides the file.
    const char* rule;
    // Whether parse must return for each file listed under this rule.
    bool accepted;
    // Required start of what() for rejected files; it is empty and never checked when the files
    // are accepted.
    const char* reason;
    // Suite file names, matched exactly against the directory entries' file names.
    std::vector<const char*> files;
};

// The same rule text may appear twice, once for accepted and once for rejected files, as the
// nesting bound does. A name listed under two rules would be decided by the later one, because
// rule_of is filled in table order.
const Rule kDialect[] = {
    {"a fraction or an exponent may have no digits: \"1.\", \"1e\" and \"1e+\" read as 1",
     true,
     "",
     {"n_number_-2..json", "n_number_0.3e+.json", "n_number_0.3e.json", "n_number_0.e1.json",
      "n_number_0_capital_E+.json", "n_number_0_capital_E.json", "n_number_0e+.json", "n_number_0e.json",
      "n_number_1.0e+.json", "n_number_1.0e-.json", "n_number_1.0e.json", "n_number_2.e+3.json",
      "n_number_2.e-3.json", "n_number_2.e3.json", "n_number_9.e+.json",
      "n_number_real_without_fractional_part.json"}},
    {"bytes inside a string are collected unchanged, control characters included",
     true,
     "",
     {"n_string_unescaped_ctrl_char.json", "n_string_unescaped_newline.json", "n_string_unescaped_tab.json"}},
    {"vertical tab and form feed are whitespace", true, "", {"n_structure_whitespace_formfeed.json"}},
    {"nesting is bounded at 1000 open arrays and objects", true, "", {"i_structure_500_nested_arrays.json"}},
    {"nesting is bounded at 1000 open arrays and objects",
     false,
     "nesting too deep (offset ",
     {"n_structure_100000_opening_arrays.json", "n_structure_open_array_object.json"}},
    {"a number beyond the double range fails the string-to-double conversion",
     false,
     "stod",
     {"i_number_double_huge_neg_exp.json", "i_number_huge_exp.json", "i_number_neg_int_huge_exp.json",
      "i_number_pos_double_huge_exp.json", "i_number_real_neg_overflow.json", "i_number_real_pos_overflow.json",
      "i_number_real_underflow.json"}},
    {"an integer beyond 64 bits fails the string-to-int64 conversion",
     false,
     "stoll",
     {"i_number_too_big_neg_int.json", "i_number_too_big_pos_int.json", "i_number_very_big_negative_int.json"}},
    {"each \\u escape is one code unit of its own: lone and unpaired surrogates are accepted",
     true,
     "",
     {"i_object_key_lone_2nd_surrogate.json", "i_string_1st_surrogate_but_2nd_missing.json",
      "i_string_1st_valid_surrogate_2nd_invalid.json", "i_string_incomplete_surrogate_and_escape_valid.json",
      "i_string_incomplete_surrogate_pair.json", "i_string_incomplete_surrogates_escape_valid.json",
      "i_string_invalid_lonely_surrogate.json", "i_string_invalid_surrogate.json",
      "i_string_inverted_surrogates_U+1D11E.json", "i_string_lone_second_surrogate.json"}},
    {"string bytes are not checked as UTF-8",
     true,
     "",
     {"i_string_UTF-8_invalid_sequence.json", "i_string_UTF8_surrogate_U+D800.json", "i_string_invalid_utf-8.json",
      "i_string_iso_latin_1.json", "i_string_lone_utf8_continuation_byte.json", "i_string_not_in_unicode_range.json",
      "i_string_overlong_sequence_2_bytes.json", "i_string_overlong_sequence_6_bytes.json",
      "i_string_overlong_sequence_6_bytes_null.json", "i_string_truncated-utf-8.json"}},
    {"the text is UTF-8 and a byte-order mark starts no value",
     false,
     "bad number (offset ",
     {"i_string_UTF-16LE_with_BOM.json", "i_string_utf16BE_no_BOM.json", "i_string_utf16LE_no_BOM.json",
      "i_structure_UTF-8_BOM_empty_object.json"}},
};

std::string read_file(const fs::path& path) {
    // Binary mode hands the parser every byte as stored, carriage returns, NULs and byte-order
    // marks included.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(JsonSuite, EveryFileDecidedByDialectRules) {
    std::map<std::string, const Rule*> rule_of;
    for (const Rule& r : kDialect)
        for (const char* file : r.files) rule_of[file] = &r;

    // The suite directory comes from the QK_JSON_SUITE_DIR macro; the test stops at once if that
    // path is not a directory.
    const fs::path dir = QK_JSON_SUITE_DIR;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::size_t files = 0, listed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const std::string text = read_file(entry.path());
        bool accepted = false;
        std::string why = "accepted";
        // Both exception types the parser can raise are recorded in why; any other exception
        // escapes and fails the test.
        try {
            qk::parse(text);
            accepted = true;
        } catch (const qk::JsonError& e) {
            why = e.what();
        } catch (const std::out_of_range& e) {
            why = e.what();
        }
        ++files;
        // A listed name takes precedence over its y_ or n_ prefix, which is how this dialect's
        // departures from standard JSON are expressed.
        if (const auto it = rule_of.find(name); it != rule_of.end()) {
            ++listed;
            const Rule& r = *it->second;
            EXPECT_EQ(accepted, r.accepted) << name << " (" << r.rule << "): " << why;
            if (!r.accepted) {
                EXPECT_TRUE(why.starts_with(r.reason)) << name << " (" << r.rule << "): " << why;
            }
        } else if (name.starts_with("y_")) {
            EXPECT_TRUE(accepted) << name << ": " << why;
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(accepted) << name << ": accepted";
        } else {
            // Reached only by names with neither prefix that are not listed, so every i_ file in
            // the suite must have a rule in kDialect.
            ADD_FAILURE() << name << ": no rule decides this file (" << why << ")";
        }
    }
    // More than 300 files shows the suite was really read, not an empty or wrong directory.
    EXPECT_GT(files, 300u);
    // rule_of holds each name once and each directory entry counts at most once, so a shortfall
    // means a listed file is absent from the directory.
    EXPECT_EQ(listed, rule_of.size()) << "a listed file is missing from the suite";
}

}  // namespace
