#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "platform/file_operations.h"

namespace quarvel {

namespace {

// The errno that says the same as a Win32 error, for the save's messages.
int toErrno(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CANT_ACCESS_FILE:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:
            return EINVAL;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        default:
            return EIO;
    }
}

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The save on Windows. The descriptor is a C runtime descriptor over a Win32 handle, so that
// the interface stays the same on every platform.
class WindowsFileOperations final : public FileOperations {
public:
    int createNew(const std::filesystem::path& path, int& fd) override {
        // CREATE_NEW fails when anything exists under the name; FILE_FLAG_OPEN_REPARSE_POINT
        // keeps a symbolic link or junction from being followed. Write-through: every write
        // goes to the device, not only to the cache.
        HANDLE file = CreateFileW(
            path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        if (file == INVALID_HANDLE_VALUE) return toErrno(GetLastError());
        fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(file);
            DeleteFileW(path.c_str());
            return EMFILE;
        }
        return 0;
    }

    int openAt(const std::filesystem::path& path, std::uintmax_t at, int& fd) override {
        // OPEN_EXISTING never creates it; a reparse point (a link, a junction) is refused
        // rather than followed. Write-through, as a new file is.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return EISDIR;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return EINVAL;
        HANDLE file = CreateFileW(
            path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        if (file == INVALID_HANDLE_VALUE) return toErrno(GetLastError());
        int error = 0;
        LARGE_INTEGER size{};
        LARGE_INTEGER place{};
        place.QuadPart = static_cast<LONGLONG>(at);
        if (!GetFileSizeEx(file, &size)) {
            error = toErrno(GetLastError());
        } else if (at > static_cast<std::uintmax_t>(size.QuadPart)) {
            error = EINVAL;
        } else if (!SetFilePointerEx(file, place, nullptr, FILE_BEGIN) ||
                   (at < static_cast<std::uintmax_t>(size.QuadPart) && !SetEndOfFile(file))) {
            error = toErrno(GetLastError());
        }
        if (error) {
            CloseHandle(file);
            return error;
        }
        fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(file);
            return EMFILE;
        }
        return 0;
    }

    int write(int fd, const char* data, std::size_t size, std::size_t& written) override {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
        DWORD done = 0;
        if (!WriteFile(handleOf(fd), data, chunk, &done, nullptr)) return toErrno(GetLastError());
        if (done == 0 && size > 0) return EIO;  // no progress: treat as a device error
        written = done;
        return 0;
    }

    int sync(int fd) override {
        return FlushFileBuffers(handleOf(fd)) ? 0 : toErrno(GetLastError());
    }

    int close(int fd) override {
        // Closes the Win32 handle with the descriptor.
        return _close(fd) == 0 ? 0 : errno;
    }

    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // Replaces the directory entry `to` in one step; a symbolic link there is replaced
        // itself, its target left alone. Write-through: the call returns once the move is on
        // the disk, which stands in for syncing the directory. (ReplaceFileW would carry the
        // old file's attributes over, but it follows a link at `to` and fails when `to` does
        // not exist yet.)
        return MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : toErrno(GetLastError());
    }

    int renameNoReplace(const std::filesystem::path& from,
                        const std::filesystem::path& to) override {
        // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : toErrno(GetLastError());
    }

    int createDirectories(const std::filesystem::path& directory) override {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        if (!error && !std::filesystem::is_directory(directory, error)) return ENOTDIR;
        if (!error) return 0;
        // The library reports Win32 errors in the system category.
        return error.category() == std::system_category()
                   ? toErrno(static_cast<DWORD>(error.value()))
                   : error.value();
    }

    int remove(const std::filesystem::path& path) override {
        // DeleteFileW removes a symbolic link itself, never its target.
        return DeleteFileW(path.c_str()) ? 0 : toErrno(GetLastError());
    }

    int readFile(const std::filesystem::path& path, std::uintmax_t largest,
                 std::string& text) override {
        // A folder where the file should be opens as "access denied" on Windows; say what it is.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return EISDIR;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return toErrno(GetLastError());
        int result = 0;
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file, &size)) {
            result = toErrno(GetLastError());
        } else if (static_cast<std::uintmax_t>(size.QuadPart) > largest) {
            result = EFBIG;
        } else {
            std::string read;
            char chunk[65536];
            for (;;) {
                DWORD n = 0;
                if (!ReadFile(file, chunk, sizeof chunk, &n, nullptr)) {
                    result = toErrno(GetLastError());
                    break;
                }
                if (n == 0) break;
                read.append(chunk, n);
                if (read.size() > largest) {
                    result = EFBIG;
                    break;
                }
            }
            if (!result) text = std::move(read);
        }
        CloseHandle(file);
        return result;
    }

    int syncDirectory(const std::filesystem::path&) override {
        // Windows has no flush for a directory; the write-through move above is durable.
        return 0;
    }

    int lockFile(const std::filesystem::path& path, int& fd) override {
        // Shared for reading, writing and deleting, so that only the byte-range lock below
        // excludes; the lock belongs to the handle, so two handles of one process exclude
        // each other too.
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) return toErrno(GetLastError());
        OVERLAPPED whole{};
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
            const DWORD error = GetLastError();
            CloseHandle(file);
            return toErrno(error);
        }
        fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            UnlockFileEx(file, 0, 1, 0, &whole);
            CloseHandle(file);
            return EMFILE;
        }
        return 0;
    }

    int unlockFile(int fd) override {
        OVERLAPPED whole{};
        const int result =
            UnlockFileEx(handleOf(fd), 0, 1, 0, &whole) ? 0 : toErrno(GetLastError());
        const int closed = _close(fd) == 0 ? 0 : errno;
        return result ? result : closed;
    }
};

}  // namespace

FileOperations& systemFileOperations() {
    static WindowsFileOperations operations;
    return operations;
}

}  // namespace quarvel
