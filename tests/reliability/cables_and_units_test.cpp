// Whole connections against the strict unit: every unit at the edges of the ISO windows,
// through every kind of adapter, and cables that cannot drive the K-line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

#include "timed_connection.h"

namespace quarvel::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

struct UnitProfile {
    const char* name;
    std::function<EcuScenario()> make;
};

struct AdapterProfile {
    const char* name;
    std::chrono::microseconds rxLatency;
    std::chrono::microseconds txLatency;
    EcuScenario::Break breakSupport;
};

EcuScenario iso(std::function<void(EcuScenario&)> change) {
    EcuScenario s = EcuScenario::iso9141();
    change(s);
    return s;
}

EcuScenario fastInit(std::chrono::microseconds p2) {
    EcuScenario s = EcuScenario::kwp2000FastInit();
    s.p2 = p2;
    return s;
}

const UnitProfile kUnits[] = {
    // The quickest 5-baud answer: W1 20 ms, W2 5 ms, W3 0 ms.
    {"W1At20ms", [] { return iso([](EcuScenario& s) { s.w1 = 20ms, s.w2 = 5ms, s.w3 = 0ms; }); }},
    {"W1At150ms", [] { return iso([](EcuScenario& s) { s.w1 = 150ms; }); }},
    // The slowest: W1 290 ms, W2 and W3 20 ms.
    {"W1At290ms",
     [] { return iso([](EcuScenario& s) { s.w1 = 290ms, s.w2 = 20ms, s.w3 = 20ms; }); }},
    {"P2At25ms", [] { return iso([](EcuScenario& s) { s.p2 = 25ms; }); }},
    {"P2At49_8ms", [] { return iso([](EcuScenario& s) { s.p2 = 49'800us; }); }},
    {"P1At0ms", [] { return iso([](EcuScenario& s) { s.p1 = 0ms; }); }},
    {"P1At20ms", [] { return iso([](EcuScenario& s) { s.p1 = 20ms; }); }},
    {"Kwp2000By5Baud", [] { return EcuScenario::kwp2000FiveBaud(0xE9); }},
    {"Kwp2000ByFastInitP2At25ms", [] { return fastInit(25ms); }},
    {"Kwp2000ByFastInitP2At49_8ms", [] { return fastInit(49'800us); }},
};

// FTDI chips: with low latency granted (0 and 1 ms) and with the default 16 ms latency timer,
// which holds back what the program receives; what it sends waits for a 1 ms USB frame.
const AdapterProfile kWorkingAdapters[] = {
    {"Latency0ms", 0ms, 0ms, EcuScenario::Break::held},
    {"Latency1ms", 1ms, 1ms, EcuScenario::Break::held},
    {"Latency16ms", 16ms, 1ms, EcuScenario::Break::held},
};

// Cables whose chip cannot hold the K-line low.
const AdapterProfile kBrokenAdapters[] = {
    {"BreakRefused", 1ms, 1ms, EcuScenario::Break::refused},
    {"BreakImitated", 1ms, 1ms, EcuScenario::Break::imitated},
};

using Case = std::tuple<UnitProfile, AdapterProfile>;

void PrintTo(const Case& c, std::ostream* os) {
    *os << std::get<0>(c).name << " through " << std::get<1>(c).name;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

EcuScenario scenarioFor(const Case& c) {
    EcuScenario s = std::get<0>(c).make();
    const AdapterProfile& adapter = std::get<1>(c);
    s.strict = true;
    s.rxLatency = adapter.rxLatency;
    s.txLatency = adapter.txLatency;
    s.breakSupport = adapter.breakSupport;
    return s;
}

std::string describe(const TesterTiming& t) {
    using Ms = std::chrono::duration<double, std::milli>;
    return std::string(t.what) + " " + std::to_string(Ms(t.seen).count()) + " ms, window " +
           std::to_string(Ms(t.min).count()) + ".." + std::to_string(Ms(t.max).count()) + " ms";
}

class WorkingCable : public testing::TestWithParam<Case> {};

TEST_P(WorkingCable, ConnectsReadsEverySpeedAndKeepsEveryTiming) {
    TimedConnection c(scenarioFor(GetParam()));
    c.window.passesWanted = 20;

    c.run();

    EXPECT_TRUE(c.rig.boxes.shown.empty()) << c.rig.boxes.shown.front().second;
    EXPECT_NE(c.rig.link.protocol(), 0);
    EXPECT_EQ(c.window.pidLine, "PID: BE1FA813");
    EXPECT_EQ(c.window.passEnds.size(), 20u);
    EXPECT_EQ(c.window.speeds.size(), 20u) << "every pass read the speed";
    EXPECT_EQ(c.car.requestsAnswered(), 21) << "the supported PIDs and 20 speeds";

    for (const TesterTiming& t : c.car.timingsOutside()) ADD_FAILURE() << describe(t);
    // The unit did check the tester: the requests' pace and their distance from its answers,
    // and the wake-up's own timing.
    std::set<std::string> checked;
    for (const TesterTiming& t : c.car.testerTimings()) checked.insert(t.what);
    EXPECT_TRUE(checked.count("P4") && checked.count("P3"));
    if (std::get<0>(GetParam()).make().answersFiveBaud) {
        EXPECT_TRUE(checked.count("W4") && checked.count("5-baud edge"));
    } else {
        EXPECT_TRUE(checked.count("TiniL") && checked.count("TWUP") && checked.count("W5"));
    }
}

INSTANTIATE_TEST_SUITE_P(UnitsAndAdapters, WorkingCable,
                         testing::Combine(testing::ValuesIn(kUnits),
                                          testing::ValuesIn(kWorkingAdapters)),
                         caseName);

class CableThatCannotDriveTheLine : public testing::TestWithParam<Case> {};

TEST_P(CableThatCannotDriveTheLine, EndsWithNoIsoAndSaysWhyWithinSeconds) {
    TimedConnection c(scenarioFor(GetParam()));

    c.run();

    ASSERT_EQ(c.rig.boxes.shown.size(), 1u);
    EXPECT_EQ(c.rig.boxes.shown[0].first, "Error");
    const std::string& text = c.rig.boxes.shown[0].second;
    EXPECT_EQ(text.substr(0, text.find('\n')), "No ISO");
    EXPECT_THAT(text, HasSubstr("cannot"));
    EXPECT_THAT(text, HasSubstr("FTDI"));
    if (std::get<1>(GetParam()).breakSupport == EcuScenario::Break::imitated) {
        EXPECT_THAT(text, HasSubstr("CH340"));
    }
    EXPECT_TRUE(c.window.disconnectedLook);
    EXPECT_FALSE(c.window.connectedLook);
    EXPECT_FALSE(c.rig.port.IsOpen());
    EXPECT_TRUE(c.window.passEnds.empty()) << "no polling on a line that cannot be woken";
    // The 4 s opening pause, then at most the idle time and one 5-baud bit.
    EXPECT_LT(c.endedAt - c.connectedAt, 4s + 1s);
}

INSTANTIATE_TEST_SUITE_P(UnitsAndAdapters, CableThatCannotDriveTheLine,
                         testing::Combine(testing::ValuesIn(kUnits),
                                          testing::ValuesIn(kBrokenAdapters)),
                         caseName);

}  // namespace
}  // namespace quarvel::test
