#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "elm327/elm327_link.h"
#include "simcar/simulated_elm327.h"

namespace quarvel::test {

// One connection of the real RunMeasurement through the ELM327 link to a simulated ELM327 on a
// VirtualClock, saving into a temporary directory. The user clicks Disconnect after `length`
// (or at disconnectAt, when set, counted from Connect), and Reset while the car stands between
// two runs, so that every run of the drive cycle is timed. Every finished run is checked
// against the car's ground truth and its file against the samples.
class ElmSession {
public:
    struct Options {
        Elm327Profile profile;
        Clock::Duration length = std::chrono::seconds{40};
        std::string portName = "Demo";
    };
    struct Run {
        std::string shown;         // the time readout
        double shownMs = 0;        // read back
        double trueMs = 0;         // the car's own time from leaving 0 to 100 km/h
        bool fileCorrect = false;  // the saved file holds exactly the run
        std::string fileProblem;
    };

    explicit ElmSession(Options options);
    ~ElmSession();

    void run();

    // What the connection showed and did.
    const std::vector<std::pair<std::string, std::string>>& messages() const;
    const std::vector<Run>& runs() const;
    const std::vector<std::string>& log() const;
    const std::string& pidLine() const;
    bool endedDisconnected() const;  // the window's Disconnected look at the end
    bool portClosed() const;
    Clock::Duration lasted() const;
    long long readings() const;  // speeds shown

    Elm327Link& link();
    SimulatedElm327& adapter();
    // Schedules the user's Disconnect at this time after Connect instead of at the end.
    void disconnectAfter(Clock::Duration delay);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quarvel::test
