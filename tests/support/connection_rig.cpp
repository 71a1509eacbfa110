#include "connection_rig.h"

#include "borrowed_port.h"

namespace quarvel::test {

namespace {

constexpr char kValuesFile[] = "measured_values.txt";

}  // namespace

ConnectionRig::ConnectionRig(RigParts parts)
    : ticks(parts.clock ? *parts.clock : clock),
      m_ownState(parts.state ? nullptr : std::make_unique<RunState>()),
      state(parts.state ? parts.state : m_ownState.get()),
      file(parts.valuesFile.empty() ? dir / kValuesFile : parts.valuesFile),
      port([this](const std::string& name) -> std::unique_ptr<SerialPort> {
          if (m_unit == nullptr) return nullptr;
          if (!unitPortName.empty() && name != unitPortName) return nullptr;
          return BorrowedPort::of(*m_unit);
      }),
      link(port, parts.clock ? *parts.clock : clock, parts.events ? *parts.events : pump,
           parts.boxes ? *parts.boxes : boxes, log),
      elm327(port, parts.clock ? *parts.clock : clock, parts.events ? *parts.events : pump, log),
      archive(file,
              parts.faultyDisk ? static_cast<FileOperations&>(files) : systemFileOperations()),
      measurement(*state, klineObd, ticks, parts.window ? *parts.window : window, sound,
                  parts.boxes ? *parts.boxes : boxes, archive) {}

}  // namespace quarvel::test
