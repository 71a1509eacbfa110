// Real-clock figures of the K-line link: how closely WaitMs keeps the 25 ms wake-up pulse
// and the 200 ms 5-baud bit, and how much processor time a Demo connection costs.
//
//   link_bench [seconds of Demo connection, default 30]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/port_factory.h"
#include "connection_rig.h"
#include "kline/kline_link.h"
#include "kline/obd_request.h"
#include "link/link_errors.h"
#include "link/protocol_log.h"
#include "platform/message_boxes.h"
#include "platform/request_pump.h"
#include "platform/system_clock.h"
#include "process_time.h"
#include "simcar/simulated_car.h"
#include "transport/rscomdec.h"

namespace {

using namespace quarvel;
using namespace std::chrono;

struct PrintedBoxes final : MessageBoxes {
    void showMessage(const std::string& title, const std::string& text) override {
        std::printf("message box: %s: %s\n", title.c_str(), text.c_str());
    }
    void showNotice(const std::string& title, const std::string& text) override {
        showMessage(title, text);
    }
};

void printOvershoot(KLineLink& link, Clock& clock, int ms, int count) {
    std::vector<double> overshootUs;
    for (int i = 0; i < count; ++i) {
        const auto start = clock.now();
        link.WaitMs(ms);
        const auto took = duration<double, std::micro>(clock.now() - start).count();
        overshootUs.push_back(took - ms * 1000.0);
    }
    std::sort(overshootUs.begin(), overshootUs.end());
    const auto at = [&](double q) {
        return overshootUs[static_cast<std::size_t>(q *
                                                    static_cast<double>(overshootUs.size() - 1))];
    };
    std::printf("WaitMs(%d) x %d: overshoot median %.1f us, p99 %.1f us, max %.1f us\n", ms, count,
                at(0.5), at(0.99), overshootUs.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int connectionSeconds = argc > 1 ? std::atoi(argv[1]) : 30;

    // The link alone, on the machine's clock, over the program's own Demo transport.
    SystemClock clock;
    PrintedBoxes boxes;
    test::ConnectionRig rig(test::RigParts{.clock = &clock, .boxes = &boxes});
    rig.plug(makeSerialPort(kDemoPortName, clock));
    RSCOMdec& port = rig.port;
    KLineLink& link = rig.link;
    if (!port.OPENCOM("Demo:10400,N,8,1")) return 1;

    printOvershoot(link, clock, 25, 200);
    printOvershoot(link, clock, 200, 50);

    // A whole Demo connection: opening pause, wake-up, then speed polling.
    const double cpuStart = bench::processCpuSeconds();
    const auto wallStart = clock.now();
    PidValues values{};
    int readings = 0;
    int passes = 0;
    try {
        link.WaitMs(4000);
        link.InitKLine();
        while (clock.now() - wallStart < seconds(connectionSeconds)) {
            readings += RequestPid(link, 0x0D, values) > 0;
            ++passes;
        }
    } catch (const LinkError& error) {
        // The simulated car holds the tester to the ISO timing windows: a clock whose sleeps
        // overshoot too far fails the wake-up, as a real unit would.
        std::printf("Demo connection: ended after %.1f s with \"%s\" (protocol %d, %d passes)\n",
                    duration<double>(clock.now() - wallStart).count(), error.what(),
                    link.protocol(), passes);
        return 2;
    }
    const double wall = duration<double>(clock.now() - wallStart).count();
    const double cpu = bench::processCpuSeconds() - cpuStart;
    port.CLOSECOM();
    std::printf(
        "Demo connection: %.1f s, protocol %d, %d passes (%.1f readings/s), CPU %.3f s "
        "= %.2f%% of one core\n",
        wall, link.protocol(), passes, readings / wall, cpu, 100.0 * cpu / wall);
    return 0;
}
