#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "simcar/kline_wire.h"
#include "transport/serial_port.h"
#include "unit_script.h"

namespace quarvel::test {

// A K-line cable whose far end plays a UnitScript instead of a real engine control unit:
// whatever the script's bytes are, they reach the tester at the script's times. The cable is
// the simulated car's wire model (KLineWire, without latency or line noise): it paces the
// tester's bytes, echoes each one byte time after it has gone out (unless the script's cable
// does not hear itself), reads a held-low line as one 0x00, as a UART does on a break, and
// swallows a byte written while the line is held low. Turns and replies: see UnitScript.
//
// It reads the shared clock and has no thread: waitForInput() sleeps the clock until the next
// byte arrives or the deadline, so on a VirtualClock a whole connection takes milliseconds.
// The clock must outlive the port. Every operation on a closed port is harmless.
class ScriptedUnitPort final : public SerialPort {
public:
    // Called when a turn ends and takes a reply (with that reply), so that the caller can
    // carry out its clicks; called on the tester's thread, inside the port call.
    using OnReply = std::function<void(const UnitReply&)>;

    ScriptedUnitPort(Clock& clock, UnitScript script, OnReply onReply = {});

    // Succeeds for any name and a positive rate, which sets the byte time (10 bits). The
    // script starts from its first reply at every open.
    OpenResult open(const std::string& name, int baudRate) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void setLineLow(bool low) override;
    void writeByte(std::uint8_t byte) override;
    int inputAvailable() override;
    std::uint8_t readByte() override;
    void clearInput() override;
    void waitForInput(Clock::TimePoint deadline) override;
    // True once the script's cable has been pulled (while the port is open).
    bool lineLost() const override;

    // How many replies the turns have taken so far.
    std::size_t repliesTaken() const { return m_nextReply; }
    Clock::Duration byteTime() const { return m_byteTime; }

private:
    void noteTesterAction(Clock::TimePoint end);
    // A look for input by the tester: ends the turn when the tester is waiting for the unit.
    void lookForInput();

    Clock& m_clock;
    UnitScript m_script;
    OnReply m_onReply;

    bool m_open = false;
    bool m_lost = false;
    Clock::Duration m_byteTime{};
    std::optional<KLineWire> m_wire;  // made afresh by every open()
    Clock::TimePoint m_unitFreeAt{};  // the unit's transmitter is busy until then
    bool m_testerActed = false;       // since the last turn end
    Clock::TimePoint m_lastActionEnd{};
    std::size_t m_nextReply = 0;
};

}  // namespace quarvel::test
