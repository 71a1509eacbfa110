// libFuzzer harness for the links and the measurement loop: the fuzzer plays the car, or in
// the ELM327 mode (bit 7 of the input's first byte) the ELM327 adapter with the car behind it.
//
// Its input is a UnitScript (see unit_script.h): every byte the unit (or the adapter) sends
// and when, the cable's echo, the tick count's position and the user's Reset and Disconnect
// clicks. Each
// input runs one whole connection, from Connect through the initialisation, the
// supported-PID request, the polling, the 0-100 km/h clock, sampling and saving, on the
// virtual clock; the user clicks Disconnect after two virtual minutes at the latest. A broken
// rule (see runHostileConnection) aborts with the list of what broke, so that libFuzzer keeps
// the input as a crash.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "hostile_connection.h"
#include "unit_script.h"

namespace {

// What the connections of this process came to, printed when it ends: the longest one in
// virtual time, and how many ended with each message (or none).
struct Tally {
    double longestSeconds = 0;
    std::map<std::string, long> endings;
    ~Tally() {
        std::fprintf(
            stderr, "link_fuzzer: longest connection %.1f s of virtual time (bound %lld s)\n",
            longestSeconds, static_cast<long long>(quarvel::test::kConnectionBound.count()));
        for (const auto& [ending, count] : endings)
            std::fprintf(stderr, "link_fuzzer: %8ld connections ended %s\n", count, ending.c_str());
    }
};

Tally& tally() {
    static Tally t;
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quarvel::test::UnitScript script = quarvel::test::parseUnitScript(data, size);
    const quarvel::test::HostileConnectionResult result =
        quarvel::test::runHostileConnection(script);
    tally().longestSeconds =
        std::max(tally().longestSeconds, std::chrono::duration<double>(result.lasted).count());
    // After "No ISO" a connection goes on; any other message ended it.
    std::string ending = "by the user's Disconnect";
    if (!result.messages.empty() && result.messages.back().second != "No ISO") {
        // The start of the message's first line: the ELM327 link's messages go on to quote
        // what the adapter said, which would make every connection a kind of its own.
        const std::string& text = result.messages.back().second;
        ending = "with \"" + text.substr(0, std::min<std::size_t>(text.find('\n'), 40)) + "\"";
    }
    ending = (script.elm327 ? "ELM327 link: " : "K-line link: ") + ending;
    ++tally().endings[ending];
    if (!result.violations.empty()) {
        std::fprintf(stderr, "link_fuzzer: the connection broke %zu rule(s):\n",
                     result.violations.size());
        for (const std::string& violation : result.violations)
            std::fprintf(stderr, "  - %s\n", violation.c_str());
        std::abort();
    }
    return 0;
}
