#include "archive/atomic_file.h"

#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>

#include "platform/path_text.h"

namespace quarvel {

namespace {

// How often a fresh temporary name is tried when the one chosen exists already.
constexpr int kTemporaryNameAttempts = 100;

// A name beside `file` that nothing else is likely to use: "<name>.tmp-<8 hex digits>".
std::filesystem::path temporaryNameFor(const std::filesystem::path& file) {
    static std::mt19937 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string suffix = ".tmp-";
    std::uint32_t bits = random();
    for (int i = 0; i < 8; ++i, bits >>= 4) suffix += kDigits[bits & 0xF];
    // Appended to the name as it is spelt, never through narrow text.
    std::filesystem::path beside = file;
    beside += suffix;
    return beside;
}

// Writes the whole text, going on after short writes.
int writeAll(FileOperations& files, int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t written = 0;
        if (const int error = files.write(fd, text.data() + done, text.size() - done, written))
            return error;
        done += written;
    }
    return 0;
}

std::filesystem::path directoryOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

}  // namespace

FileBeside::FileBeside(const std::filesystem::path& file, const std::string& text,
                       FileOperations& files)
    : m_files(files) {
    int fd = -1;
    m_error = EEXIST;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && m_error == EEXIST; ++attempt) {
        m_temporary = temporaryNameFor(file);
        m_error = m_files.createNew(m_temporary, fd);
    }
    if (m_error) {
        m_temporary.clear();  // nothing was created
        return;
    }
    m_error = writeAll(m_files, fd, text);
    if (!m_error) m_error = m_files.sync(fd);
    // The descriptor is released by close() whatever it reports; a failing close can mean
    // that buffered data never reached the device, so it fails the write too.
    const int closeError = m_files.close(fd);
    if (!m_error) m_error = closeError;
}

FileBeside::~FileBeside() {
    if (!m_placed && !m_temporary.empty()) m_files.remove(m_temporary);
}

int FileBeside::place(const std::filesystem::path& name, Placing placing) {
    if (m_error) return m_error;
    if (m_placed) return EINVAL;  // the file has its name already
    const int error = placing == Placing::replace ? m_files.rename(m_temporary, name)
                                                  : m_files.renameNoReplace(m_temporary, name);
    if (error) return error;
    m_placed = true;
    m_files.syncDirectory(directoryOf(name));
    return 0;
}

SaveResult writeFileAtomically(const std::filesystem::path& file, const std::string& text,
                               Placing placing, const std::string& failed, FileOperations& files) {
    FileBeside written(file, text, files);
    if (const int error = written.place(file, placing))
        return SaveResult{false, saveFailureText(failed, file, error)};
    return {};
}

std::string saveFailureText(const std::string& failed, const std::filesystem::path& where,
                            int error) {
    std::error_code ignored;
    std::filesystem::path shown = std::filesystem::absolute(where, ignored);
    if (shown.empty()) shown = where;
    return failed + " \"" + pathText(shown) + "\": " + std::generic_category().message(error) + ".";
}

}  // namespace quarvel
