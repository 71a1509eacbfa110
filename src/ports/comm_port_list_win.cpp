// ListCommPorts on Windows: the serial ports the local machine's registry knows, read only.

#include "ports/comm_port_list.h"
#include "ports/os_version_win.h"
#include "ports/registry_reader_win.h"

namespace quarvel {

void ListCommPorts(std::vector<std::string>& list) {
    // The reader opens nothing until asked; it lives for this one discovery.
    WindowsRegistryReader registry;
    WindowsVersionSource versions;
    ListCommPortsFromRegistry(list, registry, versions);
}

}  // namespace quarvel
