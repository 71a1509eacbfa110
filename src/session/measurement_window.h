#pragma once

#include <string>

#include "run/run_facts.h"
#include "run/run_record.h"
#include "run/run_state.h"

namespace quarvel {

// What a connection shows in the main window: its looks, readouts, chart and Dash. The window
// implements it with its controls; a connection running on a thread of its own reaches it
// through messages (see app/connection.h), the tests through a recording fake.
class MeasurementView {
public:
    virtual ~MeasurementView() = default;

    // The port was refused (a box says why): the window returns to its Disconnected look,
    // ready for another port.
    virtual void ShowBlocked() = 0;

    // The Connected look: lamp green, "GO", "Connected.", speed readout black, Reset enabled
    // and focused, the arrow cursor.
    virtual void ShowConnected() = 0;

    // The status line under the lamp ("Connected.") says what the link did to keep the
    // connection, e.g. that the adapter restarted and was set up again.
    virtual void ShowStatus(const std::string& /*text*/) {}

    // The supported-PID line, e.g. "PID: BE1FA813".
    virtual void ShowPidLine(const std::string& text) = 0;

    // The speed readout, e.g. "57".
    virtual void ShowSpeed(const std::string& text) = 0;

    // The time readout at the finish: turns black and shows e.g. "8.8".
    virtual void ShowTime(const std::string& text) = 0;

    // The small line beside the time readout, once the run's readings after the finish are
    // in: the precise time with its margin ("8.74 s ± 0.03"), or why there is none ("flying
    // start"). The readout itself keeps its time.
    virtual void ShowPreciseTime(const std::string& /*text*/) {}

    // A sound speed reading in km/h, taken in the pass with this tick count, with the run's
    // clock as the clock's rules left it. For views that follow the run live; the speed
    // readout has already been shown.
    virtual void ShowReading(int /*kmh*/, std::uint32_t /*tick*/, const RunClock& /*clock*/) {}

    // The facts of a finished run once they are settled (see RunTiming): `shown` is false when
    // a Reset wiped the run's readouts first, so that its precise line was not shown.
    virtual void RunSettled(const RunFacts& /*facts*/, bool /*shown*/) {}

    // A launch ended before 100 km/h and was kept in the runs folder as a short run: how it
    // ended, the highest speed read, and its 0-60 mph time when it reached 60 mph. The readout
    // and its clock are left as the clock's rules left them.
    virtual void RunEndedShort(const ShortRun& /*run*/) {}

    // A finished run was kept in the runs folder, or its line in the runs index was written
    // or brought up to date: `run` as it stands now. A list of the kept runs that is on
    // screen takes it, without reading the folder again.
    virtual void RunsChanged(const RunRecord& /*run*/) {}

    // Extends the speed curve with a straight segment from the pen's position to the point of
    // this sample (Time in hundredths of a second since the start, Speed in km/h); the pen
    // stays there. Where the sample lands on the screen is the chart's business.
    virtual void PlotSample(const TSample& sample) = 0;

    // A link error ended the connection: the Disconnected look, readouts and curve kept.
    virtual void ShowDisconnected() = 0;

    // The link was lost (the unit or adapter stopped answering, the cable was pulled): shown
    // at once, before any box explains it, with the Disconnected look; `why` is the box's text.
    // The port is closed.
    virtual void ShowLinkLost(const std::string& /*why*/) { ShowDisconnected(); }
};

// What a connection reads from the main window besides what it shows there: the window's
// choices when Connect was clicked, and whether the user has asked it to end.
class MeasurementWindow : public MeasurementView {
public:
    // The port named in the selector: the list entry picked or the name typed, as the
    // selector shows it; empty when the selector is blank (no port is opened then).
    virtual std::string PortName() const = 0;

    // The AutoSave box is ticked.
    virtual bool AutoSave() const = 0;

    // The user asked the running connection to end (Disconnect, or closing the window), and
    // the port is closed.
    virtual bool DisconnectRequested() const = 0;

    // The user's decimal separator, for the time readout and the measured values file.
    virtual std::string DecimalSeparator() const = 0;

    // The adapter chosen for the port ("K-line cable", "ELM327"), as the runs index lists it;
    // empty when the window does not say.
    virtual std::string AdapterName() const { return {}; }
};

}  // namespace quarvel
