#include "app/disconnect.h"

namespace quarvel {

void Disconnect(ProtocolLog& log, RSCOMdec& port, MeasurementView& window) {
    log.appendLine("Aus");
    port.CLOSECOM();
    window.ShowDisconnected();
}

}  // namespace quarvel
