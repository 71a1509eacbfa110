#pragma once

#include <stdexcept>
#include <string>

namespace quarvel {

// A fault on the K-line that leaves no way on for this connection: the text is what the user
// is shown ("No Signal", "Unknown Keybyte", "No high-resolution performance counter") in a
// box titled "Error"; then the connection ends and the port is closed. The program goes on.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user closed the port (Disconnect, or closing the window) while the link was waiting on
// it. Not a fault: the connection ends quietly.
class ConnectionClosed : public std::exception {
public:
    const char* what() const noexcept override { return "the port was closed"; }
};

}  // namespace quarvel
