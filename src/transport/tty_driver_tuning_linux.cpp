// Only the kernel's headers here: <asm/termbits.h> defines its own struct termios and must not
// meet <termios.h> in one translation unit.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "transport/tty_driver_tuning.h"

namespace quarvel {

int setExactBaudRate(int fd, unsigned baudRate) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return errno;
    // BOTHER in both the output and the input speed field: the rates are taken from
    // c_ospeed and c_ispeed as given, not from the table of standard rates.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ospeed = baudRate;
    settings.c_ispeed = baudRate;
    if (ioctl(fd, TCSETS2, &settings) != 0) return errno;
    return 0;
}

int readBaudRate(int fd, unsigned& baudRate) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return errno;
    baudRate = settings.c_ospeed;
    return 0;
}

bool requestLowLatency(int fd) {
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return false;
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0) return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

}  // namespace quarvel
