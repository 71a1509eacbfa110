#pragma once

#include <stdexcept>
#include <string>

namespace quarvel {

// A fault on the link to the car that leaves no way on for this connection, whichever adapter
// carries it: the text is what the user is shown ("No Signal", "Unknown Keybyte" on the
// K-line, what an ELM327 adapter said and what it means) in a box titled "Error"; then the
// connection ends and the port is closed. The program goes on.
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
