/*
 * Checks writing single CSV fields and splitting a text into records, with the separator given by
 * the caller. Two tables drive the parameterized tests: one compares a field with its written
 * form, the other compares the first record's fields and the position after it, or expects no
 * record for malformed quoting. A last test joins written fields into a line and reads them back,
 * so that both directions must agree.
 */
#include "archive/csv.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quarvel {
namespace {

struct FieldCase {
    const char* text;
    char separator;
    const char* written;
};

// GoogleTest finds this overload through the type's namespace and uses it to describe the case
// when a test fails.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" with '" << c.separator << "'";
}

class CsvFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CsvFieldTest, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(csvField(GetParam().text, GetParam().separator), GetParam().written);
}

// A field is quoted if it holds the separator, a quote or either line break character, and quotes
// inside it are doubled; an empty field stays empty.
INSTANTIATE_TEST_SUITE_P(
    Table, CsvFieldTest,
    ::testing::Values(FieldCase{"Demo", ',', "Demo"}, FieldCase{"", ',', ""},
                      FieldCase{"COM3, USB", ',', "\"COM3, USB\""},
                      FieldCase{"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
                      FieldCase{"two\r\nlines", ',', "\"two\r\nlines\""},
                      FieldCase{"lone\rreturn", ',', "\"lone\rreturn\""},
                      // The separator decides: a comma is plain text between semicolons.
                      FieldCase{"8,74", ';', "8,74"}, FieldCase{"a;b", ';', "\"a;b\""},
                      FieldCase{"a;b", ',', "a;b"}));

struct RecordCase {
    const char* name;
    std::string text;
    char separator;
    std::optional<std::vector<std::string>> fields;  // none: no record
    // Index just past the record and its line break, where the next record starts: 5 for
    // "a,b\r\nc", the index of c. Without a line break it is the text's length.
    std::size_t next;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(CsvRecordTest, SplitsTheFirstRecord) {
    const RecordCase& c = GetParam();
    const auto record = csvRecordAt(c.text, 0, c.separator);
    ASSERT_EQ(record.has_value(), c.fields.has_value());
    // Cases without a record end here, so their next of 0 is never compared.
    if (!record) return;
    EXPECT_EQ(record->fields, *c.fields);
    EXPECT_EQ(record->next, c.next);
}

using Fields = std::vector<std::string>;

// The lambda turns each case's name into part of the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CsvRecordTest,
    ::testing::Values(RecordCase{"CrLf", "a,b\r\nc", ',', Fields{"a", "b"}, 5},
                      RecordCase{"Lf", "a,b\nc", ',', Fields{"a", "b"}, 4},
                      RecordCase{"EndOfText", "a,,b", ',', Fields{"a", "", "b"}, 4},
                      RecordCase{"QuotedSeparatorAndQuote", "\"x,\"\"y\"\"\",z\r\n", ',',
                                 Fields{"x,\"y\"", "z"}, 13},
                      RecordCase{"QuotedLineBreak", "\"two\r\nlines\",z\r\nnext", ',',
                                 Fields{"two\r\nlines", "z"}, 16},
                      RecordCase{"QuotedLastField", "a,\"b\"\r\nc", ',', Fields{"a", "b"}, 7},
                      RecordCase{"Semicolons", "8,74;\"a;b\"\r\n", ';', Fields{"8,74", "a;b"}, 12},
                      RecordCase{"Tabs", "a,b;c\t\"d\te\"\n", '\t', Fields{"a,b;c", "d\te"}, 12},
                      RecordCase{"QuoteLeftOpen", "a,\"b\r\nc", ',', std::nullopt, 0},
                      RecordCase{"TextAfterClosingQuote", "\"a\"b,c", ',', std::nullopt, 0},
                      RecordCase{"QuoteInsideUnquotedField", "a\"b,c", ',', std::nullopt, 0}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(CsvTest, WhatIsWrittenReadsBack) {
    const Fields fields{"plain", "with, comma", "with \"quotes\"", "two\r\nlines", ""};
    std::string text;
    // The comma depends on the text so far being empty, so the first field must not be empty: the
    // second would then follow without a separator.
    for (const std::string& f : fields) text += (text.empty() ? "" : ",") + csvField(f);
    text += "\r\n";
    const auto record = csvRecordAt(text, 0);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fields, fields);
    EXPECT_EQ(record->next, text.size());
}

}  // namespace
}  // namespace quarvel
