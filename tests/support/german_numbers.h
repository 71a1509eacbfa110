#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>

namespace quarvel::test {

// The numbers of a decimal-comma language (German) for the life of the object, everywhere a
// program could take them from: the C library's (as Qt sets them from the environment under
// LANG=de_DE.UTF-8), the C++ global locale, and the environment that std::locale("") reads.
// set() is false where no such language is installed (scripts/deps.sh generates de_DE.UTF-8);
// a test then skips.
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
                setCppLocale(name);
                return;
            }
        }
        std::setlocale(LC_ALL, m_before.c_str());
    }
    ~GermanNumbers() {
        if (m_cppBefore) {
            std::locale::global(*m_cppBefore);
            if (m_envBefore) {
                setEnvironment(m_envBefore->c_str());
            } else {
                unsetEnvironment();
            }
        }
        std::setlocale(LC_ALL, m_before.c_str());
    }
    GermanNumbers(const GermanNumbers&) = delete;
    GermanNumbers& operator=(const GermanNumbers&) = delete;

    bool set() const { return m_set; }

private:
    void setCppLocale(const char* name) {
        try {
            const std::locale german(name);
            const char* env = std::getenv("LC_ALL");
            if (env) m_envBefore = env;
            m_cppBefore = std::locale::global(german);
            setEnvironment(name);
            // std::locale::global also sets the C library's: keep it German.
            std::setlocale(LC_ALL, name);
        } catch (const std::runtime_error&) {
            // No C++ locale of that name (a C run-time that names it otherwise): the C
            // library's numbers alone.
        }
    }
    static void setEnvironment(const char* value) {
#ifdef _WIN32
        _putenv_s("LC_ALL", value);
#else
        setenv("LC_ALL", value, 1);
#endif
    }
    static void unsetEnvironment() {
#ifdef _WIN32
        _putenv_s("LC_ALL", "");
#else
        unsetenv("LC_ALL");
#endif
    }

    std::string m_before;
    std::optional<std::locale> m_cppBefore;
    std::optional<std::string> m_envBefore;
    bool m_set = false;
};

}  // namespace quarvel::test
