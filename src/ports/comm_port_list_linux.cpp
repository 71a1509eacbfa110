// ListCommPorts on Linux: the serial ports the kernel lists in sysfs.

#include "ports/comm_port_list.h"
#include "ports/sysfs_tty_ports.h"

namespace quarvel {

void ListCommPorts(std::vector<std::string>& list) {
    ListSysfsPorts(list, kSysClassTty);
}

}  // namespace quarvel
