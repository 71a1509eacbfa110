#pragma once

#include <memory>
#include <vector>

#include "fake_window.h"
#include "kline/kline_link.h"
#include "kline/rscomdec.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "scripted_event_pump.h"
#include "simcar/borrowed_port.h"
#include "simcar/simulated_car.h"

namespace quarvel::test {

// A K-line link on the virtual clock, talking to a simulated car through RSCOMdec exactly
// as the program does with the "Demo" port.
struct LinkFixture {
    explicit LinkFixture(EcuScenario scenario = {})
        : car(clock, std::move(scenario)),
          port([this](const std::string&) { return BorrowedPort::of(car); }),
          pump(clock),
          link(port, clock, pump, boxes, log) {}

    void open() { port.OPENCOM("Demo:10400,N,8,1"); }

    // The bytes the tester wrote, in order.
    std::vector<int> bytesWritten() const {
        std::vector<int> bytes;
        for (const TesterAction& action : car.testerActions())
            if (action.kind == TesterAction::Kind::byte) bytes.push_back(action.byte);
        return bytes;
    }

    double secondsSinceStart() const {
        return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    }

    VirtualClock clock;
    SimulatedCar car;
    RSCOMdec port;
    ScriptedEventPump pump;
    RecordingMessageBoxes boxes;
    RecordingLog log;
    KLineLink link;
};

}  // namespace quarvel::test
