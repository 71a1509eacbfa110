#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace quarvel {

// Letter case as the registry and the port list see it: only the letters A to Z and a to z
// have a case; every other character, also a non-ASCII one, stays as it is. Port names and
// registry names are plain ASCII, so nothing locale-dependent is wanted here.

inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with A to Z turned into a to z, other characters unchanged.
inline std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return AsciiLower(c); });
    return lower;
}

// True when a and b have the same length and differ at most in the case of A to Z.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

}  // namespace quarvel
