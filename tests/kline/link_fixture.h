#pragma once

#include <vector>

#include "connection_rig.h"
#include "simcar/simulated_car.h"

namespace quarvel::test {

// A K-line link on the virtual clock, talking to a simulated car through RSCOMdec exactly
// as the program does with the "Demo" port. The link tests run no measurement: its values
// file is never written.
struct LinkFixture : ConnectionRig {
    explicit LinkFixture(EcuScenario scenario = {})
        : ConnectionRig(RigParts{.valuesFile = "measured_values.txt"}),
          car(plugNew<SimulatedCar>(clock, std::move(scenario))) {}

    void open() { port.OPENCOM("Demo:10400,N,8,1"); }

    // The tester's writes, in order, with their moments.
    std::vector<TesterAction> writes() const {
        std::vector<TesterAction> bytes;
        for (const TesterAction& action : car.testerActions())
            if (action.kind == TesterAction::Kind::byte) bytes.push_back(action);
        return bytes;
    }

    // The bytes the tester wrote, in order.
    std::vector<int> bytesWritten() const {
        std::vector<int> bytes;
        for (const TesterAction& action : writes()) bytes.push_back(action.byte);
        return bytes;
    }

    double secondsSinceStart() const {
        return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    }

    SimulatedCar& car;
};

}  // namespace quarvel::test
