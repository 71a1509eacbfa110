#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quarvel {

// The few file-system calls a save makes, behind one small interface so that tests can make
// any of them fail as a full disk or a failing device would.
//
// Every operation reports failure with the system's error number (errno), never by throwing:
// a result of 0 means success. On Windows the Win32 error is translated to the errno that says
// the same, and a descriptor is a C runtime descriptor over the Win32 file handle; there the
// file is created write-through and without following a reparse point, the rename is
// MoveFileExW with write-through, and syncDirectory has nothing left to do.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    // Creates a new, empty regular file for writing only, with permissions 0644 less the
    // process's umask (on Windows: the directory's inherited access rights). Fails (EEXIST) when
    // anything exists under the name, a symbolic link included, and never follows a link. On
    // success stores the open descriptor in `fd`.
    virtual int createNew(const std::filesystem::path& path, int& fd) = 0;

    // Opens the existing regular file `path` for writing from byte `at` on, cutting off what
    // it holds from there (`at` is its size to write after its end): what is written next
    // follows the first `at` bytes. Never follows a symbolic link and never creates the file:
    // ENOENT when nothing has the name, EINVAL when `at` lies beyond its end. On success
    // stores the open descriptor in `fd`.
    virtual int openAt(const std::filesystem::path& path, std::uintmax_t at, int& fd) = 0;

    // Writes up to `size` bytes from `data`; on success stores the number written (at least
    // 1 when size > 0) in `written`. A short write is not an error.
    virtual int write(int fd, const char* data, std::size_t size, std::size_t& written) = 0;

    // Makes everything written so far durable on the device.
    virtual int sync(int fd) = 0;

    // Closes the descriptor. It is closed afterwards even when an error is reported.
    virtual int close(int fd) = 0;

    // Atomically puts `from` in the place of `to`. When `to` is a symbolic link, the link
    // itself is replaced; nothing is written into the file it points to.
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // Gives the complete file `from` the name `to` only when nothing has that name yet:
    // EEXIST otherwise, and nothing is replaced. `from` is gone afterwards on success.
    virtual int renameNoReplace(const std::filesystem::path& from,
                                const std::filesystem::path& to) = 0;

    // Creates the directory and any missing parents; success when it exists already.
    virtual int createDirectories(const std::filesystem::path& directory) = 0;

    // Removes the directory entry `path` (a link itself, never its target).
    virtual int remove(const std::filesystem::path& path) = 0;

    // Reads the whole regular file `path` into `text`. ENOENT when nothing has the name, EFBIG
    // (nothing read) when it holds more than `largest` bytes, else the system's reason why it
    // could not be read (EACCES, EIO, EISDIR for a directory).
    virtual int readFile(const std::filesystem::path& path, std::uintmax_t largest,
                         std::string& text) = 0;

    // Makes the directory's entries durable, so that a rename survives a power cut.
    virtual int syncDirectory(const std::filesystem::path& directory) = 0;

    // Waits until this caller alone holds the exclusive lock of the file `path` (created empty
    // when missing, never removed, never following a symbolic link) and stores the descriptor
    // that holds it in `fd`. Two descriptors exclude each other also within one process. The
    // system releases the lock when its descriptor is closed or the process ends, so an
    // instance that crashed leaves no stale lock. There is no time-out: hold it only for a
    // short read-change-write.
    virtual int lockFile(const std::filesystem::path& path, int& fd) = 0;

    // Releases a lock taken by lockFile and closes its descriptor (closed even on an error).
    virtual int unlockFile(int fd) = 0;
};

// The machine's file system.
FileOperations& systemFileOperations();

}  // namespace quarvel
