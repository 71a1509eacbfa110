#pragma once

#include <filesystem>
#include <string>

#include "platform/file_operations.h"
#include "run/save_result.h"

namespace quarvel {

// How a file written beside its place takes the name it is meant for.
enum class Placing {
    // Renamed over whatever has the name: a reader sees the earlier content or the whole new
    // one, never a mixture or a stump. A symbolic link is replaced, never written through.
    replace,
    // Given the name only when nothing has it yet (EEXIST otherwise): what is kept is never
    // overwritten.
    keepExisting,
};

// A file written whole under a temporary name beside the one it is meant for (same directory,
// so that giving it its name cannot cross devices, and a name of its own that nothing else
// uses: "<name>.tmp-<8 hex digits>"), flushed to the device and closed before it is placed.
// Until it is placed it is only a temporary file, removed when the object goes: a failure at
// any step leaves nothing behind.
class FileBeside {
public:
    FileBeside(const std::filesystem::path& file, const std::string& text, FileOperations& files);
    ~FileBeside();
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;

    // 0 when the whole text is written and flushed; else the system's error number.
    int error() const { return m_error; }

    // Gives the written file the name `name` (in the same directory as the file it was written
    // for) as `placing` says: 0, or the system's error number with the temporary file still
    // there for another try. Once placed, the directory's entries are made durable where the
    // system can (a courtesy to the next power cut: the file is in place all the same).
    int place(const std::filesystem::path& name, Placing placing);

private:
    FileOperations& m_files;
    std::filesystem::path m_temporary;
    int m_error = 0;
    bool m_placed = false;
};

// Writes `text` to `file` whole or not at all (see FileBeside), placed as `placing` says. A
// failure comes back as saveFailureText(failed, file, error): what could not be done, the file
// and the system's reason; nothing is left behind and `file` is as it was. Never throws for
// file-system faults.
SaveResult writeFileAtomically(const std::filesystem::path& file, const std::string& text,
                               Placing placing, const std::string& failed,
                               FileOperations& files = systemFileOperations());

// The text a failed save shows: `failed` (what could not be done), the path in full and the
// system's message for the error number, e.g.
// Could not save the measured values to "/home/u/measured_values.txt": No space left on device.
std::string saveFailureText(const std::string& failed, const std::filesystem::path& where,
                            int error);

}  // namespace quarvel
