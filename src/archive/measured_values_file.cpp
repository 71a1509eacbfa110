#include "archive/measured_values_file.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

#include "run/readout_format.h"

namespace quarvel {

namespace {

constexpr char kHeader[] = "ms;km/h";
constexpr char kLineEnd[] = "\r\n";
constexpr char kSaveFailed[] = "Could not save the measured values to";

// How often a fresh temporary name is tried when the one chosen exists already.
constexpr int kTemporaryNameAttempts = 100;

// A name beside `file` that nothing else is likely to use: "<name>.tmp-<8 hex digits>".
std::filesystem::path temporaryNameFor(const std::filesystem::path& file) {
    static std::mt19937 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string suffix = ".tmp-";
    std::uint32_t bits = random();
    for (int i = 0; i < 8; ++i, bits >>= 4) suffix += kDigits[bits & 0xF];
    return file.parent_path() / (file.filename().string() + suffix);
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

}  // namespace

std::string measuredValuesText(const RunState& state, const std::string& decimalSeparator) {
    std::string text = kHeader;
    text += kLineEnd;
    const std::int32_t last = std::min(state.SampleCount, kSampleCapacity - 1);
    for (std::int32_t i = 0; i <= last; ++i) {
        const TSample& sample = state.Samples[static_cast<std::size_t>(i)];
        text += formatHundredths(sample.Time, decimalSeparator);
        text += ';';
        text += std::to_string(sample.Speed);
        text += kLineEnd;
    }
    return text;
}

std::string saveFailureText(const std::string& failed, const std::filesystem::path& where,
                            int error) {
    std::error_code ignored;
    std::filesystem::path shown = std::filesystem::absolute(where, ignored);
    if (shown.empty()) shown = where;
    return failed + " \"" + shown.string() + "\": " + std::generic_category().message(error) + ".";
}

int WriteTemporaryBeside(const std::filesystem::path& file, const std::string& text,
                         FileOperations& files, std::filesystem::path& temporary) {
    int fd = -1;
    int error = EEXIST;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && error == EEXIST; ++attempt) {
        temporary = temporaryNameFor(file);
        error = files.createNew(temporary, fd);
    }
    if (error) return error;

    error = writeAll(files, fd, text);
    if (!error) error = files.sync(fd);
    // The descriptor is released by close() whatever it reports; a failing close can mean
    // that buffered data never reached the device, so it fails the save too.
    const int closeError = files.close(fd);
    if (!error) error = closeError;
    if (error) files.remove(temporary);
    return error;
}

SaveResult SaveMeasuredValues(const RunState& state, const std::filesystem::path& file,
                              const std::string& decimalSeparator, FileOperations& files) {
    const std::string text = measuredValuesText(state, decimalSeparator);
    const auto failed = [&file](int error) {
        return SaveResult{false, saveFailureText(kSaveFailed, file, error)};
    };

    std::filesystem::path temporary;
    int error = WriteTemporaryBeside(file, text, files, temporary);
    if (error) return failed(error);
    error = files.rename(temporary, file);
    if (error) {
        files.remove(temporary);
        return failed(error);
    }

    // The new content is in place. Making the directory entry durable is a courtesy to the
    // next power cut; when the directory cannot be synced the save has still succeeded.
    const std::filesystem::path directory =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    files.syncDirectory(directory);
    return {};
}

}  // namespace quarvel
