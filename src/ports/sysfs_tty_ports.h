#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quarvel {

// Where the kernel lists every tty device of the machine.
inline const std::filesystem::path kSysClassTty{"/sys/class/tty"};

// Appends the serial ports listed under `ttyClassDir` (normally kSysClassTty; the tests pass a
// fake tree) to `list`, by the rules of ListCommPorts: a name equal to an entry ignoring the
// case of A to Z is not appended again, nothing is removed or reordered.
//
// Names are given without "/dev/". Only these kinds are offered, in this order, each sorted
// by its number (ttyUSB2 before ttyUSB10):
//   ttyUSB<n>  USB serial adapters with a driver of their own (FTDI, CH340, PL2303...): the
//              usual K-line cable, hence first;
//   ttyACM<n>  USB CDC-ACM devices;
//   rfcomm<n>  Bluetooth serial links;
//   ttyS<n>    built-in UARTs, only where a real port stands behind the entry (see below).
// Any other entry (virtual consoles tty<n>, ptmx, console, pseudo terminals, ttyS with
// anything but digits after it) is left out.
//
// The 8250 driver registers a fixed number of ttyS entries (often 4 or 32) whether or not a
// UART answers at their addresses. A ttyS entry is kept only when it has a `device` link (a
// physical device stands behind it) and its serial-core `type` attribute, the port's UART
// type as TIOCGSERIAL reports it, reads as a non-zero number: type 0 is PORT_UNKNOWN, which
// is what the probe leaves on an address where no UART answered. An entry without a readable
// `type` (kernels before 3.8 have none) is left out. Looking at the driver's name instead does
// not work: from kernel 6.5 on every ttyS entry, real or not, hangs off the serial-base bus.
//
// Unreadable directories and files count as missing: an unreadable `ttyClassDir` yields no
// ports. Nothing is thrown.
void ListSysfsPorts(std::vector<std::string>& list, const std::filesystem::path& ttyClassDir);

}  // namespace quarvel
