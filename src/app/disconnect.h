#pragma once

#include "link/protocol_log.h"
#include "session/measurement_window.h"
#include "transport/rscomdec.h"

namespace quarvel {

// The user's Disconnect while a connection runs (the window's button, closing the window), as
// the connection takes it between two bytes: "Aus" in the protocol log, the connection's port
// closed, and the window's Disconnected look; the window then reports DisconnectRequested(),
// which tells the measurement loop to end. The link's wait that took the request finds the
// port closed and ends the connection quietly. Harmless on a closed port.
void Disconnect(ProtocolLog& log, RSCOMdec& port, MeasurementView& window);

}  // namespace quarvel
