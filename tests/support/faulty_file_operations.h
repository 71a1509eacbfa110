#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_operations.h"

namespace quarvel::test {

// The machine's file system with a fault injected where a test wants it: a step fails with a
// chosen error number, as a write-protected directory, a full disk or a failing device
// would make it. Everything else is passed to the real file system, so the files a save
// leaves behind can be inspected.
class FaultyFileOperations final : public FileOperations {
public:
    enum class Step { none, createDirectory, create, openAt, write, sync, close, rename, read };

    Step failAt = Step::none;
    int error = EIO;
    int writesBeforeFailure = 0;  // for Step::write: this many writes succeed first
    int existingNames = 0;        // the first this many creates find the name taken
    std::size_t writeChunk = 0;   // > 0: every write takes at most this many bytes

    std::vector<std::filesystem::path> created;  // every name a create was asked for
    // Called before a create goes to the file system, with the name asked for.
    std::function<void(const std::filesystem::path&)> beforeCreate;
    // Called before a lock is asked for (the call may then wait for it).
    std::function<void()> beforeLock;

    int createNew(const std::filesystem::path& path, int& fd) override {
        created.push_back(path);
        if (beforeCreate) beforeCreate(path);
        if (failAt == Step::create) return error;
        if (existingNames > 0) {
            --existingNames;
            return EEXIST;
        }
        return real().createNew(path, fd);
    }
    int openAt(const std::filesystem::path& path, std::uintmax_t at, int& fd) override {
        return failAt == Step::openAt ? error : real().openAt(path, at, fd);
    }
    int write(int fd, const char* data, std::size_t size, std::size_t& written) override {
        if (failAt == Step::write && writesBeforeFailure-- <= 0) return error;
        if (writeChunk > 0 && size > writeChunk) size = writeChunk;
        return real().write(fd, data, size, written);
    }
    int sync(int fd) override { return failAt == Step::sync ? error : real().sync(fd); }
    int close(int fd) override {
        const int result = real().close(fd);  // the descriptor goes whatever close reports
        return failAt == Step::close ? error : result;
    }
    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return failAt == Step::rename ? error : real().rename(from, to);
    }
    int renameNoReplace(const std::filesystem::path& from,
                        const std::filesystem::path& to) override {
        return failAt == Step::rename ? error : real().renameNoReplace(from, to);
    }
    int createDirectories(const std::filesystem::path& directory) override {
        return failAt == Step::createDirectory ? error : real().createDirectories(directory);
    }
    int remove(const std::filesystem::path& path) override { return real().remove(path); }
    int readFile(const std::filesystem::path& path, std::uintmax_t largest,
                 std::string& text) override {
        return failAt == Step::read ? error : real().readFile(path, largest, text);
    }
    int syncDirectory(const std::filesystem::path& directory) override {
        return real().syncDirectory(directory);
    }
    int lockFile(const std::filesystem::path& path, int& fd) override {
        if (beforeLock) beforeLock();
        return real().lockFile(path, fd);
    }
    int unlockFile(int fd) override { return real().unlockFile(fd); }

private:
    static FileOperations& real() { return systemFileOperations(); }
};

// One fault for a table of save tests: the step that fails, with which error number, and for
// a write, after how many writes went through.
struct DiskFault {
    const char* name;
    FaultyFileOperations::Step step;
    int error;
    int writesBeforeFailure;

    void injectInto(FaultyFileOperations& files) const {
        files.failAt = step;
        files.error = error;
        files.writesBeforeFailure = writesBeforeFailure;
    }
};

inline void PrintTo(const DiskFault& fault, std::ostream* os) {
    *os << fault.name;
}

}  // namespace quarvel::test
