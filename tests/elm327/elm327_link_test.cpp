// Whole connections through the ELM327 link: the real measurement loop, the ELM327 dialogue and
// a simulated adapter with the car behind it, on the virtual clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "car_session.h"
#include "hostile_connection.h"
#include "unit_script_seeds.h"

namespace quarvel::test {
namespace {

using namespace std::chrono_literals;

struct ProfileCase {
    const char* name;
    Elm327Profile profile;
    const char* unit;            // the unit polled for the speed
    int answers;                 // answers to a speed request
    int rate;                    // the rate found (0: none searched)
    const char* poll = nullptr;  // the speed request the link settles on; else "010D<answers>"
    double slackMs = 100.0;      // how far a shown time may be from the car's own time
    // A line the protocol log must hold, and what the status line must have been told (in
    // order); none: nothing besides "Connected.".
    const char* logLine = nullptr;
    std::vector<std::string> statuses = {};
};

Elm327Profile make(std::function<void(Elm327Profile&)> change) {
    Elm327Profile profile;
    change(profile);
    return profile;
}

std::vector<ProfileCase> profiles() {
    using Car = Elm327Profile::Car;
    using Count = Elm327Profile::CountDigit;
    return {
        // A genuine chip: padded frames with headers on (the simulated adapter's default).
        {"CanOneUnit", {}, "7E8", 1, 38400},
        {"CanTwoUnits", make([](auto& p) { p.car = Car::canTwo; }), "7E8", 2, 38400},
        {"PaddingWithoutHeadersToo", make([](auto& p) {
             p.padWithoutHeaders = true;
             p.padding = 0x55;
         }),
         "7E8", 1, 38400},
        {"UnpaddedClone", make([](auto& p) { p.padWithHeaders = false; }), "7E8", 1, 38400},
        {"Can29Bit", make([](auto& p) {
             p.car = Car::can29;
             p.padding = 0xAA;
         }),
         "18DAF110", 1, 38400},
        {"KLineCarBehindTheAdapter", make([](auto& p) { p.car = Car::kline; }), "10", 1, 38400},
        {"Kwp2000WithoutCheckByte", make([](auto& p) {
             p.car = Car::kwp;
             p.kwpWithoutCheckByte = true;
         }),
         "10", 1, 38400},
        {"Kwp2000WithCheckByte", make([](auto& p) { p.car = Car::kwp; }), "10", 1, 38400},
        {"J1850Car", make([](auto& p) { p.car = Car::j1850; }), "10", 1, 38400},
        {"CloneWithoutTimingThatEchoes", make([](auto& p) {
             p.clone = true;
             p.junkAfterReset = true;
         }),
         "7E8", 1, 38400},
        // Old firmware refuses "010D1": the link polls "010D" and the adapter waits its
        // adaptive time after the answer.
        {"OldFirmwareRefusesTheCountDigit", make([](auto& p) { p.countDigit = Count::refused; }),
         "7E8", 1, 38400, "010D"},
        // A clone that takes the digit and waits out its whole timer (ATST19: 100 ms) all the
        // same: fewer readings, each a reading interval of about 140 ms.
        {"CloneIgnoresTheCountDigit", make([](auto& p) { p.countDigit = Count::ignored; }), "7E8",
         1, 38400, nullptr, 160.0},
        {"NulBytes", make([](auto& p) { p.nulBytes = true; }), "7E8", 1, 38400},
        {"FirstLineLostOnWifi", make([](auto& p) {
             p.hasRate = false;
             p.firstLineLost = true;
         }),
         "7E8", 1, 0},
        {"FirstLineLostOnBluetoothSerial", make([](auto& p) { p.firstLineLost = true; }), "7E8", 1,
         38400},
        // The bus is lost some 6 s after the link came up, in the first run: 3 s of
        // "SEARCHING...", then the answers come again; the run is still timed.
        {"SearchedAgainMidRun", make([](auto& p) { p.searchAgainAtRequest = 150; }), "7E8", 1,
         38400},
        {"ResetDropsTheRate", make([](auto& p) {
             p.rate = 115200;
             p.resetDropsRate = true;
         }),
         "7E8", 1, 38400},
        {"BluetoothLatency", make([](auto& p) { p.extraLatency = 30ms; }), "7E8", 1, 38400, nullptr,
         130.0},
        {"AnswersSplitAcrossReads", make([](auto& p) { p.splitAnswers = true; }), "7E8", 1, 38400},
        {"NoDataNowAndThen", make([](auto& p) { p.noDataEvery = 7; }), "7E8", 1, 38400},
        {"StoppedNowAndThen", make([](auto& p) { p.strayByteEvery = 9; }), "7E8", 1, 38400},
        {"AdapterAt115200", make([](auto& p) { p.rate = 115200; }), "7E8", 1, 115200},
        {"AdapterAt19200", make([](auto& p) { p.rate = 19200; }), "7E8", 1, 19200},
        {"AdapterAt500000", make([](auto& p) { p.rate = 500000; }), "7E8", 1, 500000},
        {"NoRateToSearch", make([](auto& p) { p.hasRate = false; }), "7E8", 1, 0},
        // Protocols 9 (29-bit, 250 kbit/s) and C (user CAN, 29-bit): the 29-bit frames read as
        // such.
        {"Can29Bit250", make([](auto& p) { p.car = Car::can29Slow; }), "18DAF110", 1, 38400},
        {"UserCan29Bit", make([](auto& p) { p.car = Car::userCan29; }), "18DAF110", 1, 38400},
        // A clone that refuses the count digit with NO DATA instead of "?".
        {"CountRefusedWithNoData", make([](auto& p) { p.countDigit = Count::refusedNoData; }),
         "7E8", 1, 38400, "010D", 100.0, "-no count digit: NO DATA-"},
        // One NO DATA to the first counted request is the car's, not a refusal: the digit
        // stays.
        {"OneNoDataToTheFirstCountedRequest", make([](auto& p) { p.firstCountedNoData = true; }),
         "7E8", 1, 38400},
        // Adapter errors now and then while polling cost one reading each.
        {"CanErrorOnceIn40", make([](auto& p) { p.adapterErrorEvery = 40; }), "7E8", 1, 38400},
        {"BufferFullOnceIn40", make([](auto& p) {
             p.adapterErrorEvery = 40;
             p.adapterError = "BUFFER FULL";
         }),
         "7E8", 1, 38400},
        {"Err93OnceIn60", make([](auto& p) {
             p.adapterErrorEvery = 60;
             p.adapterError = "ERR93";
         }),
         "7E8", 1, 38400},
        // The adapter restarts mid-run (some 6 s after the link came up, at about 50 km/h):
        // it is set up again and the run goes on.
        {"RestartWithItsBannerOnly",
         make([](auto& p) { p.restartAtRequest = 150; }),
         "7E8",
         1,
         38400,
         nullptr,
         100.0,
         "-the adapter restarted (ELM327 v1.5): set up again-",
         {"Set up again."}},
        {"RestartWithLvReset",
         make([](auto& p) {
             p.restartAtRequest = 150;
             p.restartSaysLvReset = true;
         }),
         "7E8",
         1,
         38400,
         nullptr,
         100.0,
         "-the adapter restarted (LV RESET): set up again-",
         {"Set up again."}},
        // A restart between two requests, its banner lost: the echo of the next request
        // shows it, or, from a clone that echoes anyway, the answer without its header.
        {"QuietRestartShownByTheEcho",
         make([](auto& p) { p.quietRestartAfter = 9s; }),
         "7E8",
         1,
         38400,
         nullptr,
         100.0,
         "-the adapter restarted (the echo of 010D1): set up again-",
         {"Set up again."}},
        {"QuietRestartOfAnEchoingClone",
         make([](auto& p) {
             p.clone = true;
             p.quietRestartAfter = 9s;
         }),
         "7E8",
         1,
         38400,
         nullptr,
         100.0,
         nullptr,
         {"Set up again."}},
        // A K-line unit behind the adapter drops its session mid-run; the adapter wakes it
        // again, silently in 2.6 s or showing "BUS INIT: " and its dots over 4 s.
        {"KLineSessionWokenSilently", make([](auto& p) {
             p.car = Car::kline;
             p.sessionLostAtRequest = 120;
         }),
         "10", 1, 38400},
        {"KLineSessionWokenWithDots", make([](auto& p) {
             p.car = Car::kline;
             p.sessionLostAtRequest = 120;
             p.wakeShowsDots = true;
             p.wakeTime = 4s;
         }),
         "10", 1, 38400},
        // A burst of NO DATA for a second mid-run (9 to 10 s after the open, in the first
        // run): each costs a reading; the run is still timed, and the status line tells.
        {"NoDataForASecondMidRun",
         make([](auto& p) {
             p.noDataFrom = Clock::TimePoint{} + 9s;
             p.noDataUntil = Clock::TimePoint{} + 10s;
         }),
         "7E8",
         1,
         38400,
         nullptr,
         100.0,
         nullptr,
         {"No answer for 1 s…", "Connected."}},
        // A Wi-Fi adapter closes its connection mid-run: connected to again and set up again.
        {"WifiConnectionClosedOnce",
         make([](auto& p) {
             p.hasRate = false;
             p.connectionClosedAtRequests = {150};
         }),
         "7E8",
         1,
         0,
         nullptr,
         100.0,
         "-connection lost; connecting again-",
         {"Reconnected."}},
    };
}

void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.name;
}

class ElmProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ElmProfileTest, ConnectsPollsAndTimesEveryRun) {
    const ProfileCase& c = GetParam();
    CarSession::Options options;
    options.elm327 = c.profile;
    options.length = 50s;
    CarSession session(options);
    session.run();

    EXPECT_TRUE(session.messages().empty()) << session.messages().front().second;
    EXPECT_EQ(session.elm327Link().rate(), c.rate);
    EXPECT_EQ(session.elm327Link().speedUnit(), c.unit);
    EXPECT_EQ(session.elm327Link().speedAnswers(), c.answers);
    EXPECT_EQ(session.pidLine(), "PID: BE1FA813");  // the engine unit's mask

    // The drive cycle holds two runs in 50 s, even after a slow set-up (a reset that drops the
    // rate costs its 5 s deadline); each is timed within a reading interval or so
    // of the car's own time and saved correctly.
    ASSERT_GE(session.runs().size(), 2u);
    for (const TimedRun& run : session.runs()) {
        EXPECT_TRUE(run.fileCorrect()) << run.fileProblem;
        EXPECT_NEAR(run.shownMs, run.trueMs, c.slackMs) << run.shown;
        EXPECT_NEAR(run.elapsedMs, run.trueMs, c.slackMs) << run.elapsedMs;
    }
    // Every run a standing start with a precise time ("8.74 s ± 0.03").
    ASSERT_GE(session.preciseLines().size(), 2u);
    for (const std::string& line : session.preciseLines())
        EXPECT_NE(line.find(" s \u00b1 "), std::string::npos) << line;
    if (c.logLine) {
        const auto& log = session.log();
        EXPECT_NE(std::find(log.begin(), log.end(), c.logLine), log.end()) << c.logLine;
    }
    EXPECT_EQ(session.statuses(), c.statuses);

    // The dialogue's rules: nothing sent before the prompt, never an empty line, and the
    // speed polled with the answer count where the adapter takes it.
    const SimulatedElm327& adapter = session.adapter();
    EXPECT_EQ(adapter.bytesBeforePrompt(), 0);
    const auto& commands = adapter.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), ""), 0);
    const std::string poll = c.poll ? c.poll : std::string("010D") + std::to_string(c.answers);
    EXPECT_GT(std::count(commands.begin(), commands.end(), poll), 100);
    EXPECT_EQ(session.elm327Link().countsAnswers(), c.poll == nullptr);

    EXPECT_TRUE(session.portClosed());
}

INSTANTIATE_TEST_SUITE_P(Profiles, ElmProfileTest, ::testing::ValuesIn(profiles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElmPaceTest, AsksAgainAtOnceButNotMoreOftenThanEvery40Ms) {
    CarSession::Options options;
    options.elm327.emplace();
    options.length = 30s;
    CarSession session(options);
    session.run();
    ASSERT_TRUE(session.messages().empty());
    // On CAN the answer is in after about 15 ms: the pace is the 40 ms bound, 25 readings a
    // second once the link is up (about 2.5 s of the 30 go to the dialogue and the search).
    const double perSecond = static_cast<double>(session.readings()) / 27.5;
    EXPECT_GT(perSecond, 23.0);
    EXPECT_LE(perSecond, 25.5);
}

TEST(ElmPaceTest, AJ1850CarIsAskedAtMostTenTimesASecond) {
    CarSession::Options options;
    options.elm327.emplace();
    options.elm327->car = Elm327Profile::Car::j1850;
    options.length = 30s;
    CarSession session(options);
    session.run();
    ASSERT_TRUE(session.messages().empty());
    // The answer is in after some 40 ms, but a J1850 car is asked every 100 ms at most.
    const auto& commands = session.adapter().commands();
    const long requests = std::count(commands.begin(), commands.end(), "010D1");
    const double perSecond = static_cast<double>(requests) / 27.5;
    EXPECT_LE(perSecond, 10.0);
    EXPECT_GT(perSecond, 9.0);
}

TEST(ElmPaceTest, ASlowBusSetsThePace) {
    CarSession::Options options;
    options.elm327.emplace();
    options.elm327->car = Elm327Profile::Car::kline;
    options.length = 30s;
    CarSession session(options);
    session.run();
    ASSERT_TRUE(session.messages().empty());
    // Behind the adapter the K-line answers after about 40 ms and the bytes take their time:
    // fewer than 25 readings a second, but no fixed pause on top.
    const double perSecond = static_cast<double>(session.readings()) / 25.0;
    EXPECT_LT(perSecond, 24.0);
    EXPECT_GT(perSecond, 15.0);
}

struct ErrorCase {
    const char* name;
    Elm327Profile profile;
    const char* messageStart;
};

std::vector<ErrorCase> errors() {
    return {
        {"UnableToConnect", make([](auto& p) { p.searchFault = "UNABLE TO CONNECT"; }),
         "The ELM327 said UNABLE TO CONNECT: "},
        {"BusInitError", make([](auto& p) {
             p.car = Elm327Profile::Car::kline;
             p.searchFault = "BUS INIT: ...ERROR";
         }),
         "The ELM327 said BUS INIT: ...ERROR: "},
        // An adapter error at Connect leaves no way on; while polling an alert does.
        {"CanErrorAtConnect", make([](auto& p) { p.searchFault = "CAN ERROR"; }),
         "The ELM327 said CAN ERROR: "},
        {"ActAlertWhilePolling", make([](auto& p) {
             p.requestFault = "ACT ALERT";
             p.faultAtRequest = 100;
         }),
         "The ELM327 said ACT ALERT: "},
        // A Wi-Fi adapter that closes its connection a second time.
        {"WifiConnectionClosedTwice", make([](auto& p) {
             p.hasRate = false;
             p.connectionClosedAtRequests = {150, 300};
         }),
         "No Signal"},
        {"NoAdapter", make([](auto& p) { p.silent = true; }), "No ELM327 answered on Demo"},
        {"NoAdapterOnAPortWithoutRate", make([](auto& p) {
             p.silent = true;
             p.hasRate = false;
         }),
         "No ELM327 answered on Demo"},
        // Prodded, the muted adapter stops its request and shows a prompt, and then falls
        // silent again in the set-up.
        {"AdapterFallsSilent", make([](auto& p) { p.mutedFromRequest = 100; }),
         "The ELM327 on Demo answered and then fell silent"},
        {"CarFallsSilent", make([](auto& p) { p.noDataEvery = 1; }), "The car does not report"},
        {"HangUp", make([](auto& p) { p.hangUpAfter = 8s; }), "No Signal"},
    };
}

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ElmErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ElmErrorTest, EndsTheConnectionWithItsMessage) {
    const ErrorCase& c = GetParam();
    CarSession::Options options;
    options.elm327 = c.profile;
    options.length = 60s;
    CarSession session(options);
    session.run();

    ASSERT_EQ(session.messages().size(), 1u);
    EXPECT_EQ(session.messages()[0].first, "Error");
    EXPECT_EQ(session.messages()[0].second.rfind(c.messageStart, 0), 0u)
        << session.messages()[0].second;
    EXPECT_TRUE(session.portClosed());
    EXPECT_TRUE(session.endedDisconnected());
    EXPECT_LT(session.lasted(), 45s);  // well before the user's Disconnect
}

INSTANTIATE_TEST_SUITE_P(Errors, ElmErrorTest, ::testing::ValuesIn(errors()),
                         [](const auto& info) { return std::string(info.param.name); });

// The adapter falls silent for 3 s in the first run (a Bluetooth link re-pairing): the link
// prods it until it answers and sets it up again; the connection and the run go on.
TEST(ElmSilenceTest, AnAdapterSilentForThreeSecondsIsProddedAndSetUpAgain) {
    CarSession::Options options;
    options.elm327.emplace();
    options.elm327->silentFrom = Clock::TimePoint{} + 9s;
    options.elm327->silentUntil = Clock::TimePoint{} + 12s;
    options.length = 50s;
    CarSession session(options);
    session.run();

    EXPECT_TRUE(session.messages().empty()) << session.messages().front().second;
    const auto& log = session.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "-no answer to 010D1: prodded-"), log.end());
    EXPECT_THAT(session.statuses(), testing::Contains("Set up again."));
    // Both runs of the drive cycle finished and were kept.
    ASSERT_GE(session.runs().size(), 2u);
    for (const TimedRun& run : session.runs()) EXPECT_TRUE(run.fileCorrect()) << run.fileProblem;
}

// Whatever made the link set the adapter up again (a restart it announced, a silence it was
// prodded out of, a Wi-Fi connection made anew), the whole set-up of the connection's start is
// sent again before the next speed request: an adapter reset to its defaults that searches
// the car's protocol without being told gets the short answer deadline and is lost.
TEST(ElmSetUpAgainTest, RepeatsTheWholeSetUpOfTheConnection) {
    struct Case {
        const char* name;
        Elm327Profile profile;
    };
    const Case cases[] = {
        {"restart", make([](auto& p) {
             p.restartAtRequest = 150;
             p.restartSaysLvReset = true;
         })},
        {"silence", make([](auto& p) {
             p.silentFrom = Clock::TimePoint{} + 9s;
             p.silentUntil = Clock::TimePoint{} + 12s;
         })},
        {"wifi", make([](auto& p) {
             p.hasRate = false;
             p.connectionClosedAtRequests = {150};
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarSession::Options options;
        options.elm327 = c.profile;
        options.length = 30s;
        CarSession session(options);
        session.run();
        ASSERT_TRUE(session.messages().empty()) << session.messages().front().second;

        // Each set-up: from an ATZ to the first speed request after it.
        const std::vector<std::string>& commands = session.adapter().commands();
        std::vector<std::vector<std::string>> setUps;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (commands[i] != "ATZ") continue;
            std::vector<std::string> setUp;
            for (; i < commands.size(); ++i) {
                setUp.push_back(commands[i]);
                if (commands[i].rfind("010D", 0) == 0) break;
            }
            setUps.push_back(setUp);
        }
        ASSERT_EQ(setUps.size(), 2u);
        EXPECT_EQ(setUps[1], setUps[0]);
        EXPECT_THAT(setUps[0],
                    testing::IsSupersetOf({"ATAT1", "ATST19", "ATSP0", "0100", "ATDPN"}));
    }
}

// Requests that bring no reading for five seconds end a dead link as "No Signal", quoting what
// the adapter said last: judged by the time, not by a count of answers of about 100 ms each.
TEST(ElmLostPassTest, SeveralFailedRequestsInARowEndAsNoSignalQuotingTheAdapter) {
    struct Case {
        const char* name;
        std::function<void(Elm327Profile&)> failFromRequest200;  // some 8 s into the connection
        const char* said;
    };
    const Case cases[] = {
        {"the car stops answering", [](Elm327Profile& p) { p.noDataFromRequest = 200; }, "NO DATA"},
        {"the adapter errs at every request",
         [](Elm327Profile& p) {
             p.adapterErrorEvery = 1;
             p.adapterErrorFromRequest = 200;
         },
         "CAN ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarSession::Options options;
        options.elm327.emplace();
        c.failFromRequest200(*options.elm327);
        options.length = 60s;
        CarSession session(options);
        session.run();
        ASSERT_EQ(session.messages().size(), 1u);
        EXPECT_EQ(session.messages()[0].second,
                  "No Signal\nNo request brought a reading through the ELM327 on Demo for 5 s "
                  "(it said " +
                      std::string(c.said) + ").");
        EXPECT_TRUE(session.portClosed());
        // Request 200 goes out some 10 s into the connection: five seconds of failures later.
        EXPECT_GT(session.lasted(), 14s);
        EXPECT_LT(session.lasted(), 16s);
    }
}

// The adapter restarts just as the car leaves standstill: some 3 s without a reading across
// the 1 km/h moment. The run keeps its readings and is timed and kept; its precise time is
// either given up (a gap at a threshold longer than the estimator trusts) or has a margin
// wider than a run without a gap that still holds the car's own time: never a narrow one.
TEST(ElmRestartTest, ARestartAcrossTheStartNeverLeavesANarrowMargin) {
    CarSession::Options options;
    options.elm327.emplace();
    options.elm327->restartAtRequest = 72;  // about 2.9 s after the bus was found
    options.elm327->restartSaysLvReset = true;
    options.length = 30s;
    CarSession session(options);
    session.run();
    ASSERT_TRUE(session.messages().empty()) << session.messages().front().second;
    ASSERT_GE(session.runs().size(), 1u);
    ASSERT_GE(session.preciseLines().size(), 1u);
    const TimedRun& first = session.runs().front();
    const auto precise = preciseLineMs(session.preciseLines().front());
    if (!precise) {
        EXPECT_EQ(session.preciseLines().front(), "no precise time");
        return;
    }
    EXPECT_LE(std::abs(precise->time - first.trueMs), precise->plusMinus)
        << session.preciseLines().front() << " against " << first.trueMs << " ms";
    // Wider than the 0.04 s or so of a run without a gap.
    EXPECT_GT(precise->plusMinus, 100.0) << session.preciseLines().front();
}

// A speed answer of 100 km/h padded with spaces: within the line bound it is a reading, past
// it the whole line is junk, even though its first characters would make a sound frame.
HostileConnectionResult runWithPaddedAnswers(std::size_t spaces) {
    UnitScript script = elm327Script({});
    const std::string line = "7E803410D64" + std::string(spaces, ' ') + "\r\r>";
    // Replies 0..12 are the dialogue, the first speed request and the supported-PID answer.
    for (std::size_t i = 13; i < script.replies.size(); ++i)
        script.replies[i].bytes.assign(line.begin(), line.end());
    return runHostileConnection(script);
}

TEST(ElmJunkTest, AnOverlongLineIsNeverAReading) {
    const HostileConnectionResult within = runWithPaddedAnswers(20);
    EXPECT_TRUE(within.violations.empty());
    EXPECT_EQ(within.timesShown.size(), 1u);  // the padded answer read as 100 km/h

    const HostileConnectionResult past = runWithPaddedAnswers(80);
    EXPECT_TRUE(past.violations.empty());
    EXPECT_TRUE(past.timesShown.empty());
    ASSERT_EQ(past.messages.size(), 1u);
    EXPECT_EQ(past.messages[0].second.rfind("No Signal\nNo request brought a reading", 0), 0u)
        << past.messages[0].second;
}

TEST(ElmDisconnectTest, ADisconnectDuringTheSearchEndsQuietly) {
    CarSession::Options options;
    options.elm327.emplace();
    options.elm327->car = Elm327Profile::Car::kline;  // a search of several seconds
    CarSession session(options);
    session.disconnectAfter(2500ms);
    session.run();
    EXPECT_TRUE(session.messages().empty());
    EXPECT_TRUE(session.portClosed());
    EXPECT_LT(session.lasted(), 2600ms);
    EXPECT_EQ(session.readings(), 0);
}

TEST(ElmDialogueTest, SaysInTheLogThatTheCountDigitWasRefused) {
    CarSession::Options options;
    options.elm327.emplace();
    options.elm327->countDigit = Elm327Profile::CountDigit::refused;
    options.length = 5s;
    CarSession session(options);
    session.run();
    const auto& log = session.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "-no count digit: ?-"), log.end());
    // Two counted requests were refused, each followed by one without the digit that was
    // answered; every later one goes without it.
    const auto& commands = session.adapter().commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "01001") +
                  std::count(commands.begin(), commands.end(), "010D1"),
              2);
}

TEST(ElmDialogueTest, SetsTheAdapterUpInOrder) {
    CarSession::Options options;
    options.elm327.emplace();
    options.length = 5s;
    CarSession session(options);
    session.run();
    const auto& commands = session.adapter().commands();
    const std::vector<std::string> expected = {"\x7F\x7F", "ATZ",  "ATE0",  "ATL0",
                                               "ATS0",     "ATH1", "ATAT1", "ATST19",
                                               "ATSP0",    "0100", "ATDPN", "010D"};
    ASSERT_GE(commands.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + expected.size()),
              expected);
    // The log shows the dialogue.
    const auto& log = session.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "ELM327 v1.5"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), ">ATZ"), log.end());
}

}  // namespace
}  // namespace quarvel::test
