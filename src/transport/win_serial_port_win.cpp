#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "transport/port_settings.h"
#include "transport/win_serial_port.h"

namespace quarvel {

struct WinSerialPort::Handles {
    HANDLE port = INVALID_HANDLE_VALUE;
    // The pending WaitCommEvent: its overlapped record and event, and the mask it fills.
    OVERLAPPED waitOverlapped{};
    HANDLE waitEvent = nullptr;  // manual reset
    DWORD waitMask = 0;
    bool waitPending = false;
    // Reads and writes run overlapped too (the handle is overlapped); they complete at once
    // or within the write timeout.
    HANDLE ioEvent = nullptr;  // manual reset
};

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            length);
    }
    return wide;
}

std::string narrow(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

bool isLostLineError(DWORD error) {
    switch (error) {
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_BAD_COMMAND:  // what usbser.sys and FTDI's driver report once unplugged
        case ERROR_ACCESS_DENIED:
        case ERROR_GEN_FAILURE:
        case ERROR_INVALID_HANDLE:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_FILE_NOT_FOUND:
            return true;
        default:
            return false;
    }
}

// The user's words for a port that could not be opened.
std::string describeOpenError(const std::string& name, DWORD error) {
    const std::string why = " (" + windowsErrorText(error) + ").";
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_NAME:
            return "There is no port " + name + why + " Check that the cable is plugged in.";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return name + " is in use by another program" + why;
        default:
            return name + " could not be opened" + why;
    }
}

// Sets the device to settings at baudRate and reads back what its driver made of them: the
// framing must be exactly 8 data bits, no parity, 1 stop bit, and the rate within
// kBaudRateTolerancePercent of the asked one. Returns why not, in the user's words for the
// port name; nothing when the device runs as asked.
std::optional<std::string> applyLineSettings(HANDLE port, const std::string& name, DCB settings,
                                             int baudRate) {
    settings.BaudRate = static_cast<DWORD>(baudRate);
    const std::string rate = std::to_string(baudRate) + " baud";
    if (!SetCommState(port, &settings)) {
        const DWORD error = GetLastError();
        return name + " cannot be set to " + rate + ", 8 data bits, no parity, 1 stop bit (" +
               windowsErrorText(error) + ").";
    }
    // A driver may round the rate to what its divisors allow, or keep a table rate.
    DCB applied{};
    applied.DCBlength = sizeof applied;
    if (!GetCommState(port, &applied)) {
        return name + " cannot be set to " + rate + " (" + windowsErrorText(GetLastError()) + ").";
    }
    if (applied.ByteSize != 8 || applied.Parity != NOPARITY || applied.StopBits != ONESTOPBIT) {
        return name + " does not accept 8 data bits, no parity, 1 stop bit.";
    }
    if (!isBaudRateWithinTolerance(baudRate, applied.BaudRate)) {
        return name + " cannot run at " + rate + ": its driver set " +
               std::to_string(applied.BaudRate) + " baud.";
    }
    return std::nullopt;
}

// The port's settings for the K-line and the ELM327 alike: 8 data bits, no parity, 1 stop bit,
// binary, no flow control in either direction, DTR and RTS on, no error characters, and no
// abort on a line error.
// Reads return at once with what is waiting; a write gives up on a stuck adapter; a wait
// for input ends when a character arrives.
bool setImmediateReads(HANDLE port) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = WinSerialPort::kTransmitQueueWaitMs;
    return SetCommTimeouts(port, &timeouts) && SetCommMask(port, EV_RXCHAR);
}

DCB rawFraming(const DCB& original) {
    DCB settings = original;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = TRUE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fAbortOnError = FALSE;
    return settings;
}

}  // namespace

std::string windowsDevicePath(const std::string& name) {
    return name.rfind("\\\\", 0) == 0 ? name : "\\\\.\\" + name;
}

std::string windowsErrorText(unsigned long error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) text = narrow(buffer, static_cast<int>(length));
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(error) : text;
}

WinSerialPort::WinSerialPort() : m_handles(std::make_unique<Handles>()) {}

WinSerialPort::~WinSerialPort() {
    close();
}

OpenResult WinSerialPort::open(const std::string& name, int baudRate) {
    close();
    if (auto fault = openArgumentsFault(name, baudRate)) {
        return OpenResult::failure(std::move(*fault));
    }

    const std::wstring path = widen(windowsDevicePath(name));
    // No sharing: a second program (or a second copy of this one) is told the port is busy.
    HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return OpenResult::failure(describeOpenError(name, GetLastError()));
    }
    DCB original{};
    original.DCBlength = sizeof original;
    bool stateChanged = false;
    const auto refuse = [&](std::string reason) {
        if (stateChanged) SetCommState(port, &original);
        CloseHandle(port);
        return OpenResult::failure(std::move(reason));
    };

    if (GetFileType(port) != FILE_TYPE_CHAR || !GetCommState(port, &original)) {
        return refuse(name + " is not a serial port.");
    }

    stateChanged = true;
    if (auto fault = applyLineSettings(port, name, rawFraming(original), baudRate)) {
        return refuse(std::move(*fault));
    }

    if (!setImmediateReads(port)) {
        return refuse(name + " could not be set up (" + windowsErrorText(GetLastError()) + ").");
    }

    HANDLE waitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ioEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!waitEvent || !ioEvent) {
        const DWORD error = GetLastError();
        if (waitEvent) CloseHandle(waitEvent);
        if (ioEvent) CloseHandle(ioEvent);
        return refuse(name + " could not be opened (" + windowsErrorText(error) + ").");
    }

    // Start on an idle line with nothing stale in either direction.
    ClearCommBreak(port);
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);

    m_handles->port = port;
    m_handles->waitEvent = waitEvent;
    m_handles->ioEvent = ioEvent;
    m_handles->waitPending = false;
    m_lost = false;
    return OpenResult::success();
}

bool WinSerialPort::setBaudRate(int baudRate) {
    if (!usable() || baudRate <= 0) return false;
    HANDLE port = m_handles->port;
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(port, &settings)) {
        m_rateRefusal =
            "The port's settings cannot be read (" + windowsErrorText(GetLastError()) + ").";
        return false;
    }
    if (auto fault = applyLineSettings(port, "The port", settings, baudRate)) {
        m_rateRefusal = std::move(*fault);
        return false;
    }
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);  // what came at the old rate is noise
    return true;
}

void WinSerialPort::close() {
    Handles& h = *m_handles;
    if (h.port == INVALID_HANDLE_VALUE) return;
    endPendingWait();
    if (!m_lost) {
        // Release the K-line (a Disconnect may come while it is held low) and drop queued
        // output so that closing does not wait for it to drain.
        ClearCommBreak(h.port);
        PurgeComm(h.port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    }
    CloseHandle(h.port);
    CloseHandle(h.waitEvent);
    CloseHandle(h.ioEvent);
    h = Handles{};
    m_lost = false;
    m_lostReason.clear();
    m_rateRefusal.clear();
    m_lineChangeRefused = false;
}

bool WinSerialPort::isOpen() const {
    return m_handles->port != INVALID_HANDLE_VALUE;
}

bool WinSerialPort::usable() const {
    return isOpen() && !m_lost;
}

void WinSerialPort::setLineLow(bool low) {
    if (!usable()) return;
    // The break condition holds TX at the start-bit level; the cable makes that a low K-line.
    // A driver without break support answers with an error that is not a lost line: the link
    // tells the user that this cable cannot wake a unit.
    m_lineChangeRefused = false;
    if (!(low ? SetCommBreak(m_handles->port) : ClearCommBreak(m_handles->port))) {
        noteError(GetLastError());
        m_lineChangeRefused = !m_lost;
    }
}

void WinSerialPort::writeByte(std::uint8_t byte) {
    if (!usable()) return;
    Handles& h = *m_handles;
    OVERLAPPED overlapped{};
    overlapped.hEvent = h.ioEvent;
    ResetEvent(h.ioEvent);
    DWORD written = 0;
    bool done = WriteFile(h.port, &byte, 1, &written, &overlapped) != 0;
    DWORD error = done ? ERROR_SUCCESS : GetLastError();
    if (!done && error == ERROR_IO_PENDING) {
        // Bounded by the write timeout set at open.
        done = GetOverlappedResult(h.port, &overlapped, &written, TRUE) != 0;
        if (!done) error = GetLastError();
    }
    // A failed write, or one the write timeout ended with nothing written, is a lost line:
    // the byte did not go out.
    if (!done) {
        noteError(error);
        loseLine("a byte could not be written to the port (" + windowsErrorText(error) + ")");
    } else if (written != 1) {
        loseLine("the port took no byte for " + std::to_string(kTransmitQueueWaitMs) +
                 " ms (its transmit queue stayed full)");
    }
}

int WinSerialPort::inputAvailable() {
    if (!usable()) return 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(m_handles->port, &errors, &status)) {
        noteError(GetLastError());
        return 0;
    }
    return static_cast<int>(std::min<DWORD>(status.cbInQue, 0x7fffffff));
}

std::uint8_t WinSerialPort::readByte() {
    if (!usable()) return 0;
    Handles& h = *m_handles;
    OVERLAPPED overlapped{};
    overlapped.hEvent = h.ioEvent;
    ResetEvent(h.ioEvent);
    std::uint8_t byte = 0;
    DWORD got = 0;
    if (!ReadFile(h.port, &byte, 1, &got, &overlapped)) {
        DWORD error = GetLastError();
        // With the read timeouts of open() a read completes at once; wait for its result.
        if (error != ERROR_IO_PENDING || !GetOverlappedResult(h.port, &overlapped, &got, TRUE)) {
            if (error == ERROR_IO_PENDING) error = GetLastError();
            noteError(error);
            return 0;
        }
    }
    return got == 1 ? byte : 0;
}

void WinSerialPort::clearInput() {
    if (!usable()) return;
    if (!PurgeComm(m_handles->port, PURGE_RXCLEAR)) noteError(GetLastError());
}

void WinSerialPort::waitForInput(Clock::TimePoint deadline) {
    Handles& h = *m_handles;
    while (usable()) {
        if (std::chrono::steady_clock::now() >= deadline) return;
        if (!h.waitPending) {
            ResetEvent(h.waitEvent);
            h.waitOverlapped = OVERLAPPED{};
            h.waitOverlapped.hEvent = h.waitEvent;
            h.waitMask = 0;
            if (WaitCommEvent(h.port, &h.waitMask, &h.waitOverlapped)) {
                // A character came in already.
                if (inputAvailable() > 0) return;
                continue;
            }
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                noteError(error);
                return;
            }
            h.waitPending = true;
        }
        // EV_RXCHAR only reports characters that arrive after the wait began: look once more.
        if (inputAvailable() > 0 || !usable()) return;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= Clock::Duration::zero()) return;
        // Whole milliseconds, rounded up, so that the wait never ends before the deadline.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const DWORD timeout = static_cast<DWORD>(std::min<long long>(ms, 60'000));
        const DWORD woke = WaitForSingleObject(h.waitEvent, timeout);
        if (woke == WAIT_OBJECT_0) {
            DWORD ignored = 0;
            h.waitPending = false;
            if (!GetOverlappedResult(h.port, &h.waitOverlapped, &ignored, FALSE)) {
                // A purge of the receive queue may end the wait early: wait again.
                const DWORD error = GetLastError();
                if (error != ERROR_OPERATION_ABORTED) {
                    noteError(error);
                    return;
                }
            }
            if (inputAvailable() > 0) return;
        } else if (woke != WAIT_TIMEOUT) {
            noteError(GetLastError());
            return;
        }
    }
}

bool WinSerialPort::lineLost() const {
    return isOpen() && m_lost;
}

void WinSerialPort::noteError(unsigned long error) {
    if (isLostLineError(error)) loseLine(windowsErrorText(error));
}

void WinSerialPort::loseLine(const std::string& why) {
    if (!m_lost) m_lostReason = why;  // the first reason is the one that counts
    m_lost = true;
}

std::string WinSerialPort::lostReason() const {
    return lineLost() ? "The port's line was lost: " + m_lostReason + "." : std::string();
}

void WinSerialPort::endPendingWait() {
    Handles& h = *m_handles;
    if (!h.waitPending) return;
    // A new event mask completes the pending WaitCommEvent; cancelling covers drivers that
    // do not. The overlapped record must stay alive until the system is done with it.
    SetCommMask(h.port, 0);
    CancelIoEx(h.port, &h.waitOverlapped);
    DWORD ignored = 0;
    GetOverlappedResult(h.port, &h.waitOverlapped, &ignored, TRUE);
    h.waitPending = false;
}

}  // namespace quarvel
