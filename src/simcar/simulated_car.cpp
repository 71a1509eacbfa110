/*
 * Runs a simulated control unit and its line against a clock. Tester calls on an open port first
 * let the unit handle what is due by now, then act on the wire or the unit. A written byte gets
 * its timing from the wire and is then heard by the unit, whose answers return through a callback
 * into the wire's queue, where the read calls find them. open() builds the wire and the unit from
 * a copy of the scenario; both outlast close(), so the logs and the ground truth stay readable.
 */
#include "simcar/simulated_car.h"

#include <algorithm>

namespace quarvel {

namespace {

constexpr int kDefaultBaud = 10400;
constexpr std::size_t kActionLogLimit = 100'000;

// A CH340/CH341 chip that imitates a break holds the line low this long whatever was asked;
// its driver's release returns only this long after the break was set.
constexpr std::chrono::milliseconds kImitatedBreak{196};
constexpr std::chrono::milliseconds kImitatedBreakRelease{239};

}  // namespace

SimulatedCar::SimulatedCar(Clock& clock, EcuScenario scenario)
    : m_clock(clock),
      m_scenario(std::move(scenario)),
      m_active(m_scenario),
      m_byteTime(serialByteTime(kDefaultBaud)),
      m_cycle(m_scenario.drive) {}

OpenResult SimulatedCar::open(const std::string& /*name*/, int baudRate) {
    // Tested before close(), so a bad rate leaves an open port and its session as they were.
    if (baudRate <= 0) {
        return OpenResult::failure("The baud rate " + std::to_string(baudRate) +
                                   " is not a valid rate.");
    }
    // Closing first lets the old session catch up under its own scenario before m_active is
    // replaced.
    close();
    m_active = m_scenario;
    m_byteTime = serialByteTime(baudRate);
    m_cycle = DriveCycle(m_active.drive);

    m_wire.emplace(KLineWire::Options{m_byteTime, m_active.echo, m_active.bitErrorRate,
                                      m_active.noiseSeed, m_active.rxLatency});
    if (m_active.silentFrom && m_active.silence == EcuScenario::Silence::cablePulled) {
        m_wire->cutAt(*m_active.silentFrom);
    }
    m_ecu.emplace(
        m_active, m_byteTime,
        [this](Clock::TimePoint arrival, std::uint8_t byte, ReceivedByte::Source source) {
            // Whatever the kind of silence, an answer byte that finishes after silentFrom is lost,
            // so an answer may break off in the middle.
            if (m_active.silentFrom && arrival > *m_active.silentFrom) return;
            m_wire->deliver(arrival, byte, source);
        },
        [this](Clock::TimePoint t) { return reportedSpeed(t); },
        [this](int kmh, Clock::TimePoint t) {
            // Glitches are timed from link-up, like the drive cycle, and leave a scenario's own
            // speed function alone.
            const auto anchor = m_ecu->linkUpTime();
            if (m_active.speed || !anchor) return kmh;
            return m_glitches.report(kmh, m_cycle, t - *anchor);
        });
    m_ecu->reset(m_clock.now());
    m_glitches = SpeedGlitches(m_active.glitch);
    // Its own stream, so that noise on the requests does not change the noise on the answers.
    m_requestNoise.seed(m_active.noiseSeed ^ 0x9E3779B97F4A7C15ULL);
    m_requestBitError = std::bernoulli_distribution(m_active.requestBitErrorRate);

    m_actions.clear();
    m_bytesWritten = 0;
    m_lineChangeRefused = false;
    m_imitatedBreakSet.reset();
    m_imitatedBreakEnd.reset();
    m_open = true;
    return OpenResult::success();
}

void SimulatedCar::close() {
    if (!m_open) return;
    catchUp();
    // Closing the port ends a break: the line goes back to idle high.
    const Clock::TimePoint now = m_clock.now();
    if (m_wire->lineLow()) applyLineLevel(now, false);
    m_imitatedBreakSet.reset();
    m_imitatedBreakEnd.reset();
    m_open = false;
}

bool SimulatedCar::cablePulled(Clock::TimePoint t) const {
    return m_active.silence == EcuScenario::Silence::cablePulled && m_active.silentFrom &&
           t >= *m_active.silentFrom;
}

bool SimulatedCar::lineLost() const {
    return m_open && cablePulled(m_clock.now());
}

void SimulatedCar::catchUp() {
    // A speed function or answer hook that asks the car something runs inside the unit's
    // own catching up: it sees the state as it is at that moment.
    if (!m_ecu || m_catchingUp) return;
    m_catchingUp = true;
    if (m_imitatedBreakEnd && m_clock.now() >= *m_imitatedBreakEnd) {
        // The chip ends its imitated break by itself.
        const Clock::TimePoint end = *m_imitatedBreakEnd;
        m_imitatedBreakEnd.reset();
        // What the unit had to do before the break ended must happen while it still sees the line
        // low; only then may the level change.
        m_ecu->advanceTo(end);
        if (!cablePulled(end)) applyLineLevel(end, false);
    }
    m_ecu->advanceTo(m_clock.now());
    m_catchingUp = false;
}

void SimulatedCar::logAction(TesterAction::Kind kind, std::uint8_t byte) {
    m_actions.push_back({m_clock.now(), kind, byte});
    if (m_actions.size() > kActionLogLimit) m_actions.pop_front();
}

// Both sides need each change: the wire to swallow bytes during a break, the unit to decode the
// edges.
void SimulatedCar::applyLineLevel(Clock::TimePoint at, bool low) {
    m_wire->setLineLow(at, low);
    m_ecu->lineLevel(at, low);
}

void SimulatedCar::setLineLow(bool low) {
    if (!m_open) return;
    catchUp();
    // Logged before any refusal or cut, so the action list shows what was tried, not what reached
    // the line.
    logAction(low ? TesterAction::Kind::lineLow : TesterAction::Kind::lineHigh);
    m_lineChangeRefused = m_active.breakSupport == EcuScenario::Break::refused;
    if (m_lineChangeRefused) return;
    if (m_active.breakSupport == EcuScenario::Break::imitated) {
        // m_imitatedBreakSet stays set until the release, even once the chip has ended the break,
        // so a repeated low starts no second one. With no transmit latency, a break set at 0 ms
        // and released at 25 ms keeps the line low until 196 ms, and the release returns at 239
        // ms.
        if (low && !m_imitatedBreakSet) {
            m_imitatedBreakSet = m_clock.now();
            const Clock::TimePoint at = m_clock.now() + m_active.txLatency;
            m_imitatedBreakEnd = at + kImitatedBreak;
            if (!cablePulled(at)) applyLineLevel(at, true);
        } else if (!low && m_imitatedBreakSet) {
            // The driver's release sleeps until the imitated break is long over.
            m_clock.sleepUntil(*m_imitatedBreakSet + kImitatedBreakRelease);
            m_imitatedBreakSet.reset();
            catchUp();
        }
        return;
    }
    const Clock::TimePoint at = m_clock.now() + m_active.txLatency;
    if (cablePulled(at)) return;
    applyLineLevel(at, low);
}

void SimulatedCar::writeByte(std::uint8_t byte) {
    if (!m_open) return;
    catchUp();
    logAction(TesterAction::Kind::byte, byte);
    ++m_bytesWritten;
    const Clock::TimePoint at = m_clock.now() + m_active.txLatency;
    if (cablePulled(at)) return;
    // The unit gets the byte's real start and end, which may lie well after the call when earlier
    // bytes are still going out.
    if (const auto sent = m_wire->transmit(at, byte))
        m_ecu->hear(sent->start, sent->end, heardByUnit(byte));
}

std::uint8_t SimulatedCar::heardByUnit(std::uint8_t byte) {
    // Each bit flips on its own: 0x33 with only bit 0 hit is heard as 0x32. The echo draws its
    // errors separately and may still look right.
    if (m_active.requestBitErrorRate <= 0.0) return byte;
    for (int bit = 0; bit < 8; ++bit)
        if (m_requestBitError(m_requestNoise)) byte = static_cast<std::uint8_t>(byte ^ (1u << bit));
    return byte;
}

int SimulatedCar::inputAvailable() {
    if (!m_open) return 0;
    catchUp();
    return m_wire->available(m_clock.now());
}

std::uint8_t SimulatedCar::readByte() {
    if (!m_open) return 0;
    catchUp();
    return m_wire->read(m_clock.now());
}

void SimulatedCar::clearInput() {
    if (!m_open) return;
    catchUp();
    m_wire->clear(m_clock.now());
}

void SimulatedCar::waitForInput(Clock::TimePoint deadline) {
    // A wake of the unit need not produce a byte, so each round catches up and looks again. The
    // end of a request byte, for instance, may make the unit queue an answer, whose arrival then
    // sets the next sleep.
    while (m_open) {
        catchUp();
        const Clock::TimePoint now = m_clock.now();
        if (now >= deadline || m_wire->available(now) > 0 || lineLost()) return;
        // Sleep until the next byte lands or the unit next acts (it may then send one).
        Clock::TimePoint until = deadline;
        if (const auto next = m_wire->nextArrival(now)) until = std::min(until, *next);
        if (const auto next = m_ecu->nextWake()) until = std::min(until, *next);
        m_clock.sleepUntil(until);
    }
}

double SimulatedCar::modelSpeed(Clock::TimePoint t) const {
    if (m_active.speed) return m_active.speed(t);
    // The car stands still until the first link-up, but a dropped link does not stop it: the unit
    // keeps the last link-up time.
    const auto anchor = m_ecu ? m_ecu->linkUpTime() : std::nullopt;
    if (!anchor || t < *anchor) return 0.0;
    return m_cycle.speedAt(t - *anchor);
}

// The unit calls this while it is catching up, for the moment its answer starts. valueAge chooses
// the moment whose speed is reported, so the result can differ from speedAt().
double SimulatedCar::reportedSpeed(Clock::TimePoint t) const {
    const auto anchor = m_ecu ? m_ecu->linkUpTime() : std::nullopt;
    return modelSpeed(anchor ? m_active.valueAge.valueMoment(t, *anchor) : t);
}

bool SimulatedCar::linkUp() {
    catchUp();
    return m_ecu && m_ecu->linkUp();
}

std::optional<Clock::TimePoint> SimulatedCar::linkUpTime() {
    catchUp();
    return m_ecu ? m_ecu->linkUpTime() : std::nullopt;
}

double SimulatedCar::speedAt(Clock::TimePoint t) {
    catchUp();
    return modelSpeed(t);
}

std::vector<RunTruth> SimulatedCar::runsUntil(Clock::TimePoint until) {
    const auto anchor = linkUpTime();
    if (!anchor || m_active.speed) return {};
    return m_cycle.runsUntil(*anchor, until);
}

int SimulatedCar::requestsAnswered() {
    catchUp();
    return m_ecu ? m_ecu->requestsAnswered() : 0;
}

const std::deque<TesterTiming>& SimulatedCar::testerTimings() {
    // A static empty list, because the returned reference must outlive the call when no port has
    // been opened yet.
    static const std::deque<TesterTiming> kNone;
    catchUp();
    return m_ecu ? m_ecu->testerTimings() : kNone;
}

const std::vector<TesterTiming>& SimulatedCar::timingsOutside() {
    static const std::vector<TesterTiming> kNone;
    catchUp();
    return m_ecu ? m_ecu->timingsOutside() : kNone;
}

const std::deque<ReceivedByte>& SimulatedCar::receivedBytes() {
    static const std::deque<ReceivedByte> kNone;
    catchUp();
    return m_wire ? m_wire->log() : kNone;
}

}  // namespace quarvel
