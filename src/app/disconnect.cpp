#include "app/disconnect.h"

namespace quarvel {

void Disconnect(ProtocolLog& log, RSCOMdec& port, MeasurementWindow& window) {
    log.appendLine("Aus");
    port.CLOSECOM();
    window.ShowDisconnected();
}

}  // namespace quarvel
