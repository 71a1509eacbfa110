/*
 * Quotes single fields for writing and splits text into records again. The reader handles one
 * record per call and returns where the next begins, so a caller walks a text by passing next back
 * as `at`.
 */
#include "archive/csv.h"

namespace quarvel {

std::string csvField(const std::string& text, char separator) {
    if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<CsvRecord> csvRecordAt(const std::string& text, std::size_t at, char separator) {
    const std::size_t n = text.size();
    CsvRecord record;
    std::size_t i = at;
    for (;;) {
        std::string current;
        if (i < n && text[i] == '"') {
            for (++i;; ++i) {
                if (i >= n) return std::nullopt;
                if (text[i] != '"') {
                    current += text[i];
                } else if (i + 1 < n && text[i + 1] == '"') {
                    current += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            // Steps over the CR of a CR LF so that the test below sees the LF; a CR on its own
            // after a closing quote is refused.
            if (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n') ++i;
            if (i < n && text[i] != separator && text[i] != '\n') return std::nullopt;
        } else {
            while (i < n && text[i] != separator && text[i] != '\n') {
                if (text[i] == '"') return std::nullopt;
                current += text[i++];
            }
            if (i == n || text[i] == '\n') {
                // A CR is dropped only at the end of the record; before a separator it stays part
                // of the field.
                if (!current.empty() && current.back() == '\r') current.pop_back();
            }
        }
        record.fields.push_back(std::move(current));
        if (i < n && text[i] == separator) {
            ++i;
            continue;
        }
        // At the end of the text this still gives a record, with one empty field and next == n, so
        // a caller must stop there itself.
        record.next = i < n ? i + 1 : n;
        return record;
    }
}

}  // namespace quarvel
