#include "session/measurement.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "estimate/run_slip.h"
#include "link/link_errors.h"
#include "obd/hex_text.h"
#include "obd/obd_facts.h"
#include "platform/path_text.h"
#include "run/readout_format.h"
#include "run/tick_count.h"
#include "session/speed_plausibility.h"

namespace quarvel {

namespace {

using obd::kPidSpeed;
using obd::kPidSupported;

constexpr int kFinishSpeed = 100;  // km/h
// A car timed from standstill gains at least this much speed per second as it pulls away
// (about 0.4 g): when the answers around the start were lost, the first moving reading is
// drawn back at this slope or steeper to find the pass that would have seen the car move.
constexpr double kBriskLaunch = 15.0;               // km/h per second
constexpr std::int32_t kSamplingWindowMs = 30'000;  // samples kept for this long
// The last entry of Samples stays free for the finish sample.
constexpr std::int32_t kLastRegularSample = kSampleCapacity - 2;

// Tells the user once where a runs index that could not be carried over whole was set aside.
void tellOfSetAsideIndex(MessageBoxes& boxes, const SaveResult& indexed) {
    if (!indexed.notice.empty()) boxes.showNotice("Runs index", indexed.notice);
}

// A run's top speed: its highest reading, corrected as the slip corrects it, in whole km/h.
int topSpeed(const std::vector<SpeedReading>& all, const SlipSettings& settings) {
    int top = 0;
    for (const SpeedReading& r : all) top = std::max(top, r.kmh);
    return static_cast<int>(std::lround(top * (1.0 + settings.correctionPercent / 100.0)));
}

// What the index lists of a run once its slip is worked out: the slip's 0-100 km/h and
// 0-60 mph, so that the list and the slip show one number per measure. With the rollout on,
// 0-60 mph is the slip's rolled-out one.
void takeSlipTimes(RunRecord& run) {
    if (!run.slip) return;
    run.to100 = (*run.slip)[SlipMeasure::to100kmh].time;
    run.to60mph = (*run.slip)[SlipMeasure::to60mph].time;
}

// Where a kept run's readings file counts its moments from: the run's first movement (before
// it, the standstill); the first reading when none moved.
Clock::TimePoint runOrigin(const std::vector<SpeedReading>& all) {
    for (const SpeedReading& r : all)
        if (r.kmh > 0) return r.earliest;
    return all.empty() ? Clock::TimePoint{} : all.front().earliest;
}

}  // namespace

Measurement::Measurement(RunState& state, ObdLink& link, Clock& clock, MeasurementWindow& window,
                         Sound& sound, MessageBoxes& boxes, RunSink& runs)
    : m_state(state),
      m_link(&link),
      m_clock(clock),
      m_window(window),
      m_sound(sound),
      m_boxes(boxes),
      m_runs(runs) {}

void Measurement::setSlipSettings(const SlipSettings& settings) {
    m_slipSettings = settings;
    m_timing.setSpeedFactor(1.0 + settings.correctionPercent / 100.0);
}

void Measurement::RunMeasurement() {
    std::string reason;
    if (!m_link->Open(m_window.PortName(), reason)) {
        std::string text = "Com-Port blocked";
        if (!reason.empty()) text += "\n" + reason;
        m_boxes.showMessage("Error", text);
        m_window.ShowBlocked();
        return;
    }

    m_timing.restart();
    m_readings.restart();
    m_runDue = false;
    m_readingsDue = false;
    m_shortJudged = false;
    try {
        connectAndPoll();
    } catch (const ConnectionClosed&) {
        // The user's Disconnect closed the port while the link woke the unit, or a pass found
        // it closed: the click has already set the Disconnected look, so the attempt just
        // ends.
    } catch (const std::exception& error) {
        // A LinkError: no way on for this connection (the unit fell silent, unknown
        // keybytes, an adapter fault...). Anything else (a shortage of memory) ends the
        // connection the same way rather than escape into the window's event loop.
        endRun(true);
        keepShortRun(RunEnd::cutShort, m_state.StartTick, m_state.SampleCount);
        endWithError(error.what());
        return;
    }
    // A run that finished just before the end gets its facts from what was read; one in
    // progress is kept as far as it got.
    endRun(true);
    keepShortRun(RunEnd::cutShort, m_state.StartTick, m_state.SampleCount);
    m_link->Close();
}

// Closes the port, shows the link lost at once (the Disconnected look; the run's samples and
// readouts stay on screen), and only then says in a box what went wrong: the box never holds
// the state the driver sees.
void Measurement::endWithError(const std::string& text) {
    m_link->Close();
    m_window.ShowLinkLost(text);
    m_boxes.showMessage("Error", text);
}

void Measurement::connectAndPoll() {
    const LinkUp up = m_link->Connect();
    if (!up.unitAnswered) m_boxes.showMessage("Error", up.noUnitText);
    // A Disconnect in the last wait of the wake-up has already put up the Disconnected look:
    // the Connected look must not cover it.
    if (m_window.DisconnectRequested()) return;

    m_window.ShowConnected();
    m_sound.playAsterisk();

    showSupportedPids();
    m_state.reset();

    PidValues values{};
    SpeedPlausibility plausibility;
    m_gap = ReadingGap{};
    m_waiting.clear();
    std::uint32_t resetsSeen = m_state.Resets;
    do {
        // A pass whose answer failed the link's checks brings no new speed: no rule applies
        // and the readout keeps the last speed. A speed no car could have reached since the
        // last reading is held back until the next pass tells whether it was real.
        // The clock as it stands before the pass, in case a Reset in it clears it.
        const std::uint32_t startTick = m_state.StartTick;
        const std::int32_t sampleCount = m_state.SampleCount;
        const Clock::TimePoint asked = m_clock.now();
        const bool answered = m_link->RequestPid(kPidSpeed, values) > 0;
        const Clock::TimePoint answeredAt = m_clock.now();
        if (const auto notice = m_link->TakeNotice()) m_window.ShowStatus(*notice);
        // When the unit took the value: as the link tells, else somewhere in the whole pass.
        const AnswerTiming taken =
            m_link->LastAnswerTiming().value_or(AnswerTiming{asked, answeredAt});
        // A Reset clicked in this pass's pause cleared the clock: the passes before this one
        // can no longer start or stop it.
        if (m_state.Resets != resetsSeen) {
            resetsSeen = m_state.Resets;
            plausibility.dropHeld();
            dropWaiting();
            m_gap.forgetLostPasses();
            endRun(false);  // the window has wiped the finished run's readouts
            // A launch the driver gave up on before 100 km/h is kept when it went far enough.
            if (m_state.StopTick == 0) keepShortRun(RunEnd::stoppedShort, startTick, sampleCount);
            m_timing.restart();
            m_readings.restart();
            m_shortJudged = false;
        }
        const std::uint32_t tick = m_clock.tickCount();
        if (!answered) {
            lostPass(tick);
            continue;
        }
        const PassReading reading{values[0], tick, taken};
        if (!m_plausibilityCheck) {
            applyReading(reading);
            continue;
        }
        const SpeedPlausibility::Verdict verdict = plausibility.check(reading.kmh, answeredAt);
        // The readings held back from earlier passes that this one settled: the rules see a
        // confirmed one with its own pass's tick and moment, as if it had never waited, and
        // the passes lost behind it after it.
        for (std::size_t i = 0; i < verdict.settled; ++i) {
            while (!m_waiting.empty() && !m_waiting.front().reading) {
                m_gap.missed(m_waiting.front().tick);
                m_waiting.pop_front();
            }
            if (m_waiting.empty()) break;
            const Waiting settled = m_waiting.front();
            m_waiting.pop_front();
            if (verdict.taken[i]) {
                applyReading(*settled.reading);
            } else {
                m_gap.missed(settled.tick);
            }
        }
        if (verdict.held) {
            m_waiting.push_back(Waiting{tick, reading});
            continue;
        }
        while (!m_waiting.empty()) {  // passes lost behind the settled readings
            m_gap.missed(m_waiting.front().tick);
            m_waiting.pop_front();
        }
        applyReading(reading);
    } while (!m_window.DisconnectRequested());
}

// A speed read in the pass whose tick count is `r.tick`: the rules, the readout, the chart.
void Measurement::applyReading(const PassReading& r) {
    const SpeedReading reading{r.taken.requestSent, r.taken.answerBegan, r.kmh};
    m_timing.reading(reading);
    m_readings.reading(reading);
    startRule(r.kmh, r.tick);
    finishRule(r.kmh, r.tick);
    samplingRule(r.kmh, r.tick);
    m_window.ShowSpeed(std::to_string(r.kmh));
    m_window.ShowReading(r.kmh, r.tick,
                         RunClock{m_state.StartTick, m_state.StopTick, m_timing.kind()});
    m_gap.reading(r.kmh, r.tick);
    if (m_runDue && m_timing.settled()) settleRun(true);
    if (m_readingsDue && m_readings.over()) endRun(true);
    // The car stood again (or the longest run is up) before the clock stopped at 100 km/h.
    if (m_readings.over() && m_state.StartTick != 0 && m_state.StopTick == 0)
        keepShortRun(RunEnd::stoppedShort, m_state.StartTick, m_state.SampleCount);
}

// A pass without a speed. While a reading is held back, the lost pass waits behind it: its
// place in the gap comes after the held reading's.
void Measurement::lostPass(std::uint32_t tick) {
    if (m_waiting.empty()) {
        m_gap.missed(tick);
        return;
    }
    // Beyond this many the gap is too long to draw across anyway.
    if (m_waiting.size() <= ReadingGap::kLongestGap + SpeedPlausibility::kMostHeld)
        m_waiting.push_back(Waiting{tick, std::nullopt});
}

// At a Reset: readings held back from passes before the click no longer start or stop
// anything, whatever the next pass says of them. They and the passes lost behind them count
// as lost passes, which the Reset then forgets as places for a rule.
void Measurement::dropWaiting() {
    for (const Waiting& w : m_waiting) m_gap.missed(w.tick);
    m_waiting.clear();
}

void Measurement::showSupportedPids() {
    PidValues values{};
    m_link->RequestPid(kPidSupported, values);
    // The request ends with a pause in which the user may have clicked Disconnect: the
    // Disconnected look has emptied the PID line, and it stays empty.
    if (m_window.DisconnectRequested()) return;
    std::string line = "PID: ";
    for (const std::int32_t value : values) line += hexText(value);
    m_window.ShowPidLine(line);
}

// The clock starts at the first movement: at this pass, or, when the answers just before it
// were lost, at the lost pass that would have read the car moving.
void Measurement::startRule(int v, std::uint32_t tick) {
    if (v <= 0 || m_state.StartTick != 0) return;
    m_state.StartTick = markTick(m_gap.firstReaching(1, v, tick, kBriskLaunch).value_or(tick));
}

// The first reading of 100 km/h or more stops the clock (at a lost pass that would have read
// it, as with the start), stores the finish sample behind the recorded ones, shows the time
// and saves the run.
void Measurement::finishRule(int v, std::uint32_t tick) {
    if (v < kFinishSpeed || m_state.StartTick == 0 || m_state.StopTick != 0) return;

    std::uint32_t stop = tick;
    const std::optional<std::uint32_t> lost = m_gap.firstReaching(kFinishSpeed, v, tick);
    if (lost && tickDifference(*lost, m_state.StartTick) >= 0) stop = *lost;
    m_state.StopTick = markTick(stop);
    const std::int32_t d = tickDifference(m_state.StopTick, m_state.StartTick);
    if (m_state.SampleCount >= 0 && m_state.SampleCount < kSampleCapacity) {
        m_state.Samples[static_cast<std::size_t>(m_state.SampleCount)] = TSample{d / 10, v};
    }
    const std::string shown = formatElapsedSeconds(d, m_window.DecimalSeparator());
    m_window.ShowTime(shown);
    m_sound.playAsterisk();
    m_run = std::make_shared<RunRecord>();
    m_run->link = m_window.AdapterName();
    m_run->port = m_window.PortName();
    m_run->shownSeconds = std::floor((d + 50.0) / 100.0) / 10.0;  // as the readout rounds it
    m_run->settings = m_slipSettings;  // the settings at the run's start, kept with it
    storeRun();
    m_runDue = true;
    m_readingsDue = m_runs.keepsRuns();
    m_state.SampleCount = 0;
}

// During the first 30 s of a running clock every pass records one sample, timed by the tick
// count of the pass that read it, and extends the curve. The time since the start is read as a
// signed difference, so only 0 <= e < 30,000 ms samples: a clock left unfinished for more
// than 2^31 ms (e negative) records nothing more. The last entry of Samples is kept for the
// finish sample, whatever the tick count does.
void Measurement::samplingRule(int v, std::uint32_t tick) {
    if (m_state.StartTick == 0 || m_state.StopTick != 0) return;
    const std::int32_t e = tickDifference(tick, m_state.StartTick);
    if (e < 0 || e >= kSamplingWindowMs) return;
    if (m_state.SampleCount < 0 || m_state.SampleCount > kLastRegularSample) return;

    const std::int32_t time = e / 10;
    const TSample sample{time, v};
    m_state.Samples[static_cast<std::size_t>(m_state.SampleCount)] = sample;
    m_window.PlotSample(sample);
    ++m_state.SampleCount;
}

// The finished run goes to its own file in the runs folder and, with AutoSave ticked, to the
// measured values file. A failure loses only that file: the connection goes on measuring,
// also while the one box that tells of it is up (a unit left without a request for 5 s would
// end its session). A failed save says where the run was kept all the same.
//
// The files are written by m_keep's jobs, in order, from what the run was when it was asked:
// where the program runs them on a thread of their own, a slow disk costs the link no reading.
void Measurement::storeRun() {
    auto run = m_run;
    auto samples = std::make_shared<const RunState>(m_state);
    m_keep([this, run, samples, separator = m_window.DecimalSeparator(),
            autoSave = m_window.AutoSave()] {
        std::string notice;
        SaveResult kept{false, {}};
        if (m_runs.keepsRuns()) {
            kept = m_runs.keepRun(*samples, separator, run->file);
            if (kept.ok) {
                run->finished = m_runs.finishedOf(run->file);
                m_window.RunsChanged(*run);
            } else {
                notice = kept.error;
            }
        }
        if (autoSave) {
            const SaveResult saved = m_runs.saveMeasuredValues(*samples, separator);
            if (!saved.ok) {
                std::string text = saved.error;
                if (kept.ok)
                    text += "\nThe run was still kept in \"" + pathText(m_runs.runPath(run->file)) +
                            "\".";
                notice = notice.empty() ? text : text + "\n" + notice;
            }
        }
        if (!notice.empty()) m_boxes.showNotice("Error", notice);
    });
}

// A launch that ended before its clock stopped at 100 km/h is kept in the runs folder like a
// finished one (run file, readings file, index line), marked with how it ended and with the
// measures it reached, but never in the measured values file: that and the readout keep the
// clock's rules. A launch from standstill that a connection's end cut off is kept however
// short (cutShort); one that the car stood again in, or that a Reset or the longest run ended,
// once it reached 60 ft (stoppedShort). One launch is kept once.
void Measurement::keepShortRun(RunEnd end, std::uint32_t startTick, std::int32_t sampleCount) {
    if (!m_runs.keepsRuns() || m_shortJudged || startTick == 0 || sampleCount <= 0) return;
    if (!m_timing.started() || m_timing.finished()) return;
    std::vector<SpeedReading> all = m_readings.readings();
    if (std::none_of(all.begin(), all.end(), [](const SpeedReading& r) { return r.kmh > 0; }))
        return;
    if (end == RunEnd::cutShort && m_readings.over()) return;  // it had ended before
    // Judged once: a launch whose readings are over gives the same answer at every later pass,
    // and working out its slip again at each one would cost the polling for nothing.
    m_shortJudged = true;
    const RunFacts facts = m_timing.facts();
    const Slip slip = computeSlip(all, m_slipSettings);
    // Only a launch from standstill is a run to keep: a clock a Reset at speed started is not.
    if (facts.kind == RunKind::flyingStart) return;
    if (end == RunEnd::stoppedShort && !slip[SlipMeasure::feet60].time) return;

    auto run = std::make_shared<RunRecord>();
    run->link = m_window.AdapterName();
    run->port = m_window.PortName();
    run->kind = facts.kind;
    run->end = end;
    run->topKmh = topSpeed(all, m_slipSettings);
    run->to60mph = slip[SlipMeasure::to60mph].time;
    run->settings = m_slipSettings;
    m_window.RunEndedShort(ShortRun{end, *run->topKmh, run->to60mph});

    // The samples as the clock recorded them, the last one in place of a finish sample.
    auto samples = std::make_shared<RunState>(m_state);
    samples->StartTick = startTick;
    samples->StopTick = 0;
    samples->SampleCount = sampleCount - 1;
    const Clock::TimePoint origin = runOrigin(all);
    m_keep([this, run, samples, end, all = std::move(all), origin, settings = m_slipSettings,
            separator = m_window.DecimalSeparator()] {
        const SaveResult kept = m_runs.keepRun(*samples, separator, run->file, end);
        if (!kept.ok) {
            m_boxes.showNotice("Error", kept.error);
            return;
        }
        run->finished = m_runs.finishedOf(run->file);
        std::optional<std::vector<SpeedReading>> asKept;
        const SaveResult written = m_runs.keepReadings(*run, all, origin, asKept);
        if (asKept) {
            run->slip = computeSlip(*asKept, settings);
            takeSlipTimes(*run);
        }
        const SaveResult indexed = m_runs.indexRun(*run);
        tellOfSetAsideIndex(m_boxes, indexed);
        // After the readings are written: the Runs window finds them with the run.
        m_window.RunsChanged(*run);
        std::string notice;
        if (!written.ok) notice = written.error;
        if (!indexed.ok) notice += (notice.empty() ? "" : "\n") + indexed.error;
        if (!notice.empty()) m_boxes.showNotice("Error", notice + keptIn(*run));
    });
}

// The line a notice about a kept run's index or readings ends with: where the run itself is.
std::string Measurement::keptIn(const RunRecord& run) const {
    return "\nThe run itself was kept in \"" + pathText(m_runs.runPath(run.file)) + "\".";
}

void Measurement::settleRun(bool show) {
    if (!m_runDue) return;
    m_runDue = false;
    const RunFacts facts = m_timing.facts();
    if (show) m_window.ShowPreciseTime(quarvel::preciseLine(facts, m_window.DecimalSeparator()));
    m_window.RunSettled(facts, show);
    m_keep([this, run = m_run, facts] {
        if (!m_runs.keepsRuns() || run->file.empty()) return;
        run->kind = facts.kind;
        run->to100 = facts.to100;
        run->to60mph = facts.to60mph;
        run->topKmh = facts.topKmh;
        const SaveResult result = m_runs.indexRun(*run);
        tellOfSetAsideIndex(m_boxes, result);
        if (result.ok) m_window.RunsChanged(*run);
        if (!result.ok) m_boxes.showNotice("Error", result.error + keptIn(*run));
    });
}

void Measurement::endRun(bool show) {
    settleRun(show);
    if (!m_readingsDue) return;
    m_readingsDue = false;
    std::vector<SpeedReading> all = m_readings.readings();
    const Clock::TimePoint origin = runOrigin(all);
    m_keep([this, run = m_run, all = std::move(all), origin, slip = m_slipSettings] {
        if (!m_runs.keepsRuns() || run->file.empty()) return;
        std::optional<std::vector<SpeedReading>> kept;
        const SaveResult written = m_runs.keepReadings(*run, all, origin, kept);
        // The slip from the readings as the file holds them, so that the index and the Runs
        // window agree to the millisecond.
        const SlipSettings settings = run->settings.value_or(slip);
        if (kept) {
            run->slip = computeSlip(*kept, settings);
            takeSlipTimes(*run);
        }
        // The top of the whole run, not of the readings until its 0-100 km/h settled.
        run->topKmh = topSpeed(all, settings);
        const SaveResult indexed = m_runs.indexRun(*run);
        tellOfSetAsideIndex(m_boxes, indexed);
        // The readings and the slip have arrived: an open Runs window shows them.
        m_window.RunsChanged(*run);
        std::string notice;
        if (!written.ok) notice = written.error;
        if (!indexed.ok) notice += (notice.empty() ? "" : "\n") + indexed.error;
        if (!notice.empty()) m_boxes.showNotice("Error", notice + keptIn(*run));
    });
}

}  // namespace quarvel
