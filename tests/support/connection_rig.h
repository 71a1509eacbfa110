#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "archive/run_archive.h"
#include "elm327/elm327_link.h"
#include "fake_window.h"
#include "faulty_file_operations.h"
#include "kline/kline_link.h"
#include "kline/kline_obd_link.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "run/run_state.h"
#include "scripted_event_pump.h"
#include "session/measurement.h"
#include "temporary_directory.h"
#include "transport/rscomdec.h"
#include "transport/serial_port.h"

namespace quarvel::test {

// The measurement's view of time: the rig's clock, whose tick count a test may replace by a
// script, to put each reading at exactly the tick it needs. Without a script it is the clock.
class ScriptedTickClock final : public Clock {
public:
    explicit ScriptedTickClock(Clock& base) : m_base(base) {}

    TimePoint now() const override { return m_base.now(); }
    void sleepUntil(TimePoint deadline) override { m_base.sleepUntil(deadline); }
    bool isHighResolution() const override { return m_base.isHighResolution(); }
    std::uint32_t tickCount() const override { return script ? script() : m_base.tickCount(); }

    std::function<std::uint32_t()> script;

private:
    Clock& m_base;
};

// The parts a rig takes from its user instead of its own. A part left empty is the rig's.
struct RigParts {
    Clock* clock = nullptr;               // the link's and the measurement's clock
    RequestPump* events = nullptr;        // the window's event queue
    MessageBoxes* boxes = nullptr;        // the message boxes
    MeasurementWindow* window = nullptr;  // the main window
    RunState* state = nullptr;            // the run state (large: a user may keep one)
    std::filesystem::path valuesFile{};   // default: measured_values.txt in the rig's folder
    bool faultyDisk = false;              // save through the rig's FaultyFileOperations
};

// One connection assembled as the program assembles it: RSCOMdec over a port the rig borrows
// from the unit plugged in (a simulated car, a scripted unit, a pseudo-terminal, a simulated
// ELM327), the K-line link and the ELM327 link on a virtual clock with a scripted event pump,
// recorders for the log, boxes and sound, a fake window, a run state and the measurement with
// its measured values file. The measurement reads the K-line link unless told otherwise.
//
// The unit is plugged in after construction (it usually needs the rig's clock): one the rig
// makes and keeps (it outlives the port), or one its user keeps alive for as long as the rig.
// Without a unit, OPENCOM finds no port; with unitPortName set, only that port name finds it.
class ConnectionRig {
public:
    explicit ConnectionRig(RigParts parts = {});

    ConnectionRig(const ConnectionRig&) = delete;
    ConnectionRig& operator=(const ConnectionRig&) = delete;

    void plug(SerialPort& unit) { m_unit = &unit; }

    void plug(std::unique_ptr<SerialPort> unit) {
        m_ownUnit = std::move(unit);
        m_unit = m_ownUnit.get();
    }

    template <typename Unit, typename... Args>
    Unit& plugNew(Args&&... args) {
        auto unit = std::make_unique<Unit>(std::forward<Args>(args)...);
        Unit& made = *unit;
        plug(std::move(unit));
        return made;
    }

    // The measurement reads the ELM327 link, as when the user chose "ELM327".
    void useElm327() { measurement.setLink(elm327); }

    // The whole connection, as the Connect click starts it.
    void connect() { measurement.RunMeasurement(); }

    VirtualClock clock;
    ScriptedTickClock ticks;
    ScriptedEventPump pump{clock};
    RecordingLog log;
    RecordingMessageBoxes boxes;
    RecordingSound sound;
    FakeWindow window;
    FaultyFileOperations files;  // the disk when the parts ask for a faulty one
    TemporaryDirectory dir;      // a fresh folder, removed with the rig
    std::string unitPortName;    // empty: any port name finds the unit

private:
    std::unique_ptr<RunState> m_ownState;
    std::unique_ptr<SerialPort> m_ownUnit;
    SerialPort* m_unit = nullptr;

public:
    RunState* state;
    std::filesystem::path file;
    RSCOMdec port;
    KLineLink link;
    KLineObdLink klineObd{link};  // the measurement's view of the K-line link
    Elm327Link elm327;
    RunArchive archive;  // the measured values file; the runs folder when a test gives one
    Measurement measurement;
};

}  // namespace quarvel::test
