#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quarvel {

// RFC 4180 text, as the runs index and the exports are written: fields separated by a comma
// (or, for a spreadsheet under a decimal-comma language, by a semicolon), records ended by
// CR LF.

// A field as RFC 4180 writes it: as it is, or in double quotes with every quote inside doubled
// when it holds the separator, a quote or a line break.
std::string csvField(const std::string& text, char separator = ',');

// One record: its fields and where the next record begins (after its line end, CR LF or LF,
// or at the end of the text).
struct CsvRecord {
    std::vector<std::string> fields;
    std::size_t next = 0;
};

// The record that begins at `at`. A quoted field may hold separators, doubled quotes and line
// breaks. None when the text there is no record: a quote left open to the end, text after a
// closing quote, a quote inside an unquoted field.
std::optional<CsvRecord> csvRecordAt(const std::string& text, std::size_t at, char separator = ',');

}  // namespace quarvel
