#pragma once

namespace quarvel {

// Serial driver settings that <termios.h> cannot express, kept apart from it: the kernel's
// own termios structures, which these calls need, clash with the C library's.
//
// Every function takes an open terminal file descriptor and changes nothing but what it names.

// Sets the line to exactly baudRate bits per second in both directions, also when the rate
// has no Bnnn constant (the K-line's 10400 baud): termios2 with BOTHER. Returns 0 on success,
// otherwise the errno of the call that failed.
int setExactBaudRate(int fd, unsigned baudRate);

// Reads back the output rate the driver is running the line at now, in bits per second, into
// baudRate. A driver may have rounded the asked rate to what its divisors allow. Returns 0 on
// success, otherwise the errno of the failing call (baudRate is then left unchanged).
int readBaudRate(int fd, unsigned& baudRate);

// Asks the driver to hand received bytes on at once (ASYNC_LOW_LATENCY). USB adapters with a
// latency timer (FTDI: 16 ms by default) otherwise hold every echo back for that long.
// Returns true when the driver took the flag; false when it refused or does not know it
// (pseudo-terminals, many drivers), which the caller may ignore.
bool requestLowLatency(int fd);

}  // namespace quarvel
