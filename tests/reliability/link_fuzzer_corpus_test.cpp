// The link fuzzer's corpus, replayed as ordinary tests: every input in fuzz/corpus (the seeds,
// and the reproducers of what the fuzzer once found) must run a whole connection without
// breaking a rule, and each seed must still be the simulated car's scenario it is named for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostile_connection.h"
#include "temporary_directory.h"
#include "unit_script.h"
#include "unit_script_seeds.h"

namespace quarvel {
namespace {

using test::HostileConnectionResult;
using test::readFileBytes;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::Pair;
using testing::SizeIs;

const std::filesystem::path kCorpus = QUARVEL_FUZZ_CORPUS_DIR;

HostileConnectionResult replay(const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return test::runHostileConnection(test::parseUnitScript(data, bytes.size()));
}

TEST(LinkFuzzerCorpusTest, EveryInputRunsAWholeConnectionWithoutBreakingARule) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    ASSERT_GE(inputs.size(), test::seedScripts().size());
    for (const auto& input : inputs) {
        const HostileConnectionResult result = replay(readFileBytes(input));
        EXPECT_THAT(result.violations, IsEmpty()) << input.filename();
        EXPECT_LE(result.lasted, test::kConnectionBound) << input.filename();
    }
}

// What each seed's connection must come to: the unit it stands for, found and measured.
struct SeedOutcome {
    const char* name;
    int protocol;
    std::vector<const char*> messages;  // texts of the "Error" boxes, in order
    int runsFinished;
    const char* pidLine = "PID: BE1FA813";  // when the connection came that far
};

void PrintTo(const SeedOutcome& outcome, std::ostream* os) {
    *os << outcome.name;
}

constexpr char kNoSignalNoEcho[] =
    "No Signal\nThe bytes sent did not come back from the cable. A K-line cable hears every "
    "byte it sends; without that echo there is usually no K-line interface on this port (a "
    "plain serial or USB-serial cable, or another device), or the cable gets no power from the "
    "car's diagnostic socket. An ELM327 adapter on this port needs \"ELM327\" chosen in "
    "the Adapter box under the chart.";

class LinkFuzzerSeedTest : public testing::TestWithParam<SeedOutcome> {};

TEST_P(LinkFuzzerSeedTest, IsInTheCorpusAndPlaysItsScenario) {
    const SeedOutcome& expected = GetParam();
    const auto seeds = test::seedScripts();
    const auto seed = std::find_if(seeds.begin(), seeds.end(),
                                   [&](const auto& s) { return s.name == expected.name; });
    ASSERT_NE(seed, seeds.end());

    // The committed file is the scenario's script, byte for byte (regenerate it with
    // make_seed_corpus when the scenario changes).
    const std::string bytes = readFileBytes(kCorpus / expected.name);
    const std::vector<std::uint8_t> encoded = test::encodeUnitScript(seed->script);
    ASSERT_EQ(bytes, std::string(encoded.begin(), encoded.end()));

    const HostileConnectionResult result = replay(bytes);
    EXPECT_THAT(result.violations, IsEmpty());
    EXPECT_EQ(result.protocol, expected.protocol);
    std::vector<std::pair<std::string, std::string>> messages;
    for (const char* text : expected.messages) messages.emplace_back("Error", text);
    EXPECT_EQ(result.messages, messages);
    EXPECT_THAT(result.timesShown, SizeIs(expected.runsFinished));
    // AutoSave is on in every seed: each finished run was saved and its file checked.
    EXPECT_EQ(result.filesChecked, expected.runsFinished);
    if (expected.runsFinished > 0) {
        EXPECT_EQ(result.pidLine, expected.pidLine);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, LinkFuzzerSeedTest,
    testing::Values(
        SeedOutcome{"iso9141_0808", 1, {}, 1}, SeedOutcome{"iso9141_9494_comma_wrap", 1, {}, 1},
        SeedOutcome{"kwp2000_5baud_e98f", 128, {}, 1},
        SeedOutcome{"kwp2000_5baud_ea8f_2to31", 128, {}, 1},
        SeedOutcome{"kwp2000_fast_83", 0x83, {}, 1}, SeedOutcome{"elm327_can", 6, {}, 1},
        SeedOutcome{"elm327_can_two_units", 6, {}, 1}, SeedOutcome{"elm327_kline_clone", 3, {}, 1},
        SeedOutcome{"elm327_unable_to_connect",
                    0,
                    {"The ELM327 said UNABLE TO CONNECT: it found no OBD protocol that the car "
                     "answers. Is the ignition on?"},
                    0},
        SeedOutcome{"elm327_genuine_padded", 6, {}, 1},
        SeedOutcome{"elm327_can29_padded_nuls", 7, {}, 1},
        // The refused count digit costs the supported-PID answer; the line keeps the mask
        // the engine unit gave when the connection was made.
        SeedOutcome{"elm327_old_firmware_no_count", 6, {}, 1},
        SeedOutcome{"elm327_kwp_without_check_byte", 5, {}, 1},
        SeedOutcome{"elm327_j1850", 2, {}, 1},
        SeedOutcome{"elm327_searching_again_mid_run", 6, {}, 1},
        SeedOutcome{"elm327_can29_250k", 9, {}, 1}, SeedOutcome{"elm327_user_can29", 0xC, {}, 1},
        SeedOutcome{"elm327_count_refused_no_data", 6, {}, 1},
        SeedOutcome{"elm327_can_error_now_and_then", 6, {}, 1},
        SeedOutcome{"elm327_buffer_full_now_and_then", 6, {}, 1},
        // The adapter restarts mid-run and is set up again; the run goes on.
        SeedOutcome{"elm327_restart_banner", 6, {}, 1},
        SeedOutcome{"elm327_restart_lv_reset", 6, {}, 1},
        // The K-line unit behind the adapter drops its session and is woken again.
        SeedOutcome{"elm327_kline_woken_silently", 3, {}, 1},
        SeedOutcome{"elm327_kwp_woken_with_dots", 5, {}, 1},
        SeedOutcome{"kwp2000_fast_80", 0x80, {}, 1},
        SeedOutcome{"no_answer", 0, {"No ISO", "No Signal"}, 0},
        SeedOutcome{"iso9141_sync_after_280ms", 1, {}, 1},
        SeedOutcome{"unknown_keybytes_5baud", 0, {"Unknown Keybyte"}, 0},
        // Noise on the first wake-up's keybytes: the second wake-up finds the unit.
        SeedOutcome{"keybytes_spoilt_once", 1, {}, 1},
        SeedOutcome{"fast_keybytes_spoilt_once", 0x83, {}, 1},
        // A unit's false speed once a run: the run is timed all the same.
        SeedOutcome{"spike_while_standing", 1, {}, 1}, SeedOutcome{"lone_zero_in_launch", 1, {}, 1},
        SeedOutcome{"elm327_spike_while_standing", 6, {}, 1},
        SeedOutcome{"elm327_lone_zero_in_launch", 6, {}, 1},
        // The noise spoils the supported-PID answer: no reading, the line shows
        // the values as they were.
        SeedOutcome{"line_noise", 1, {}, 1, "PID: 0000"}, SeedOutcome{"two_units", 1, {}, 1},
        // The unit's inverted address is taken for the echo of the tester's
        // acknowledgement; then nothing more comes, and the box says why.
        SeedOutcome{"no_echo", 1, {kNoSignalNoEcho}, 0},
        // The silent unit is woken again, and the wake-up finds none: no protocol.
        SeedOutcome{"ignition_off_mid_run", 0, {"No Signal"}, 0},
        SeedOutcome{"cable_pulled_mid_run", 1, {"No Signal"}, 0},
        SeedOutcome{"reset_and_run_again", 1, {}, 2}),
    [](const testing::TestParamInfo<SeedOutcome>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel
