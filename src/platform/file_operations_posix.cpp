#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/file_operations.h"

namespace quarvel {

namespace {

class PosixFileOperations final : public FileOperations {
public:
    int createNew(const std::filesystem::path& path, int& fd) override {
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        return fd < 0 ? errno : 0;
    }

    int openAt(const std::filesystem::path& path, std::uintmax_t at, int& fd) override {
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return errno;
        struct stat status {};
        int error = 0;
        if (::fstat(fd, &status) != 0) {
            error = errno;
        } else if (!S_ISREG(status.st_mode)) {
            error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        } else if (at > static_cast<std::uintmax_t>(status.st_size)) {
            error = EINVAL;
        } else if (at < static_cast<std::uintmax_t>(status.st_size) &&
                   ::ftruncate(fd, static_cast<off_t>(at)) != 0) {
            error = errno;
        } else if (::lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) {
            error = errno;
        }
        if (error == 0) return 0;
        ::close(fd);
        fd = -1;
        return error;
    }

    int write(int fd, const char* data, std::size_t size, std::size_t& written) override {
        ssize_t n;
        do {
            n = ::write(fd, data, size);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return errno;
        if (n == 0 && size > 0) return EIO;  // no progress: treat as a device error
        written = static_cast<std::size_t>(n);
        return 0;
    }

    int sync(int fd) override {
        int result;
        do {
            result = ::fsync(fd);
        } while (result != 0 && errno == EINTR);
        return result == 0 ? 0 : errno;
    }

    int close(int fd) override {
        // On Linux the descriptor is released even when close reports an error (EINTR
        // included), so it must not be closed a second time.
        return ::close(fd) == 0 ? 0 : errno;
    }

    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    int renameNoReplace(const std::filesystem::path& from,
                        const std::filesystem::path& to) override {
        // A hard link fails when the name is taken, and is atomic; the temporary name goes
        // afterwards.
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        ::unlink(from.c_str());
        return 0;
    }

    int createDirectories(const std::filesystem::path& directory) override {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        if (!error && !std::filesystem::is_directory(directory, error)) return ENOTDIR;
        return error ? error.value() : 0;
    }

    int remove(const std::filesystem::path& path) override {
        return ::unlink(path.c_str()) == 0 ? 0 : errno;
    }

    int readFile(const std::filesystem::path& path, std::uintmax_t largest,
                 std::string& text) override {
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return errno;
        const int result = readOpen(fd, largest, text);
        ::close(fd);
        return result;
    }

    int syncDirectory(const std::filesystem::path& directory) override {
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno;
        const int result = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        return result;
    }

    int lockFile(const std::filesystem::path& path, int& fd) override {
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return errno;
        // flock, not fcntl: its lock belongs to the open file, so two descriptors of one
        // process exclude each other too.
        int result;
        do {
            result = ::flock(fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result == 0) return 0;
        const int error = errno;
        ::close(fd);
        fd = -1;
        return error;
    }

    int unlockFile(int fd) override {
        const int result = ::flock(fd, LOCK_UN) == 0 ? 0 : errno;
        const int closed = ::close(fd) == 0 ? 0 : errno;
        return result ? result : closed;
    }

private:
    static int readOpen(int fd, std::uintmax_t largest, std::string& text) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) return errno;
        if (S_ISDIR(status.st_mode)) return EISDIR;
        if (static_cast<std::uintmax_t>(status.st_size) > largest) return EFBIG;
        std::string read;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) break;
            read.append(chunk, static_cast<std::size_t>(n));
            if (read.size() > largest) return EFBIG;  // it grew while it was read
        }
        text = std::move(read);
        return 0;
    }
};

}  // namespace

FileOperations& systemFileOperations() {
    static PosixFileOperations operations;
    return operations;
}

}  // namespace quarvel
