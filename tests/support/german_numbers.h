#pragma once

#include <clocale>
#include <cstdio>
#include <string>

namespace quarvel::test {

// The C library's numbers in a decimal-comma language (German) for the life of the object, as
// Qt sets them from the environment under LANG=de_DE.UTF-8. set() is false where no such
// language is installed (scripts/deps.sh generates de_DE.UTF-8); a test then skips.
class GermanNumbers {
public:
    GermanNumbers() : m_before(std::setlocale(LC_ALL, nullptr)) {
        // The names on Linux, then the C run-time's on Windows.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "German"}) {
            if (!std::setlocale(LC_ALL, name)) continue;
            char text[16];
            std::snprintf(text, sizeof text, "%.1f", 1.5);
            if (std::string(text) == "1,5") {
                m_set = true;
                return;
            }
        }
        std::setlocale(LC_ALL, m_before.c_str());
    }
    ~GermanNumbers() { std::setlocale(LC_ALL, m_before.c_str()); }
    GermanNumbers(const GermanNumbers&) = delete;
    GermanNumbers& operator=(const GermanNumbers&) = delete;

    bool set() const { return m_set; }

private:
    std::string m_before;
    bool m_set = false;
};

}  // namespace quarvel::test
