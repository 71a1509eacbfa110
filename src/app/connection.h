#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/job_thread.h"
#include "app/link_table.h"
#include "archive/connection_log_file.h"
#include "archive/run_archive.h"
#include "archive/run_history.h"
#include "platform/clock.h"
#include "platform/message_boxes.h"
#include "platform/request_pump.h"
#include "platform/sound.h"
#include "run/run_state.h"
#include "run/slip.h"
#include "session/measurement.h"
#include "session/measurement_window.h"

namespace quarvel {

// What the window's controls said when Connect was clicked. A connection reads nothing else of
// the window: the controls it would read are disabled while it runs.
struct ConnectionChoice {
    std::string portName;                // as the port selector shows it; empty: no port named
    std::size_t link = 0;                // the row of the link table chosen in the adapter box
    bool autoSave = true;                // each finished run replaces the measured values file
    std::string decimalSeparator = ".";  // the user's, for the readout and the file
    SlipSettings slip = {};              // how the runs index works out each kept run's slip
};

// The window's side of a connection. Every call comes on the window's thread, in the order the
// connection made it; none is made after `ended`.
struct ConnectionView {
    MeasurementView& window;  // the readouts, the lamp, the chart, the Dash
    // One line of the adapter dialogue (the protocol log).
    std::function<void(const std::string& line)> log = {};
    MessageBoxes& boxes;  // the "Error" boxes
    Sound& sound;         // the information sound at connection and at the finish
    // The connection took a Reset: the run's clock is cleared, and the window clears what it
    // shows of the run.
    std::function<void()> resetTaken = {};
    // The connection is over and its port closed; `portRefused` when it never opened.
    std::function<void(bool portRefused)> ended = {};
};

// Runs `call` on the window's thread: later, in the order given (the program), or at once
// when the connection runs on the window's thread itself (tests on the virtual clock).
using PostToWindow = std::function<void(std::function<void()> call)>;

// One connection after another, from the window's Connect to its end: the links of the table
// with their ports, the run's state, the measuring session and the files it keeps runs in.
//
// The program runs each connection on a thread of its own, so that nothing the window does (a
// modal box, a resize, the Runs window reading a thousand runs) holds up the link, and no wait
// of the link runs the window's events. The window and the connection only exchange messages:
// - the window asks (Disconnect, Reset) through requestDisconnect() and requestReset(); the
//   connection takes a request between two bytes, at the next look of the link's waits
//   (within LinkWaits::kRequestSlice), exactly as a click handled inside the wait used to;
// - the connection tells (every MeasurementWindow call, the protocol log, the boxes, the
//   sound) through PostToWindow, and the window shows it on its own thread.
//
// Tests on the virtual clock run the connection on the window's thread instead (Parts::
// windowEvents): start() then returns when the connection is over, and between bytes the link
// hands windowEvents the window's (scripted) events before it takes the requests they made.
// The session and the links are the same code either way.
//
// Every public call is made on the window's thread.
class Connection {
public:
    struct Parts {
        Clock& clock;  // the links', the session's and the simulated car's time
        std::vector<LinkKind> links;
        std::filesystem::path valuesFile;          // where AutoSave saves a finished run
        std::filesystem::path runsDirectory = {};  // where every run is kept; empty: nowhere
        // Where each connection's protocol log is kept, a file each (see ConnectionLogFile);
        // empty: nowhere.
        std::filesystem::path logsDirectory = {};
        ConnectionView view;
        PostToWindow post;
        // Tests only: the window's events, handled between bytes; the connection then runs on
        // the window's thread. Null in the program.
        RequestPump* windowEvents = nullptr;
    };

    explicit Connection(Parts parts);
    // Ends a running connection as Disconnect does and waits for it.
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts a connection with the window's choice. Refused (false) while one runs.
    bool start(const ConnectionChoice& choice);
    // A connection is running: from start() until `ended` has been called.
    bool running() const { return m_running; }

    // The user's Disconnect (or closing the window): the connection closes its port and ends.
    // Harmless when none runs or it was asked already.
    void requestDisconnect();
    // The user's Reset: the run's clock is cleared before the next reading. Without a running
    // connection the clock is cleared at once.
    void requestReset();

    // The links offered, in the adapter box's order.
    const std::vector<LinkKind>& links() const { return m_links.kinds(); }

    // The run's state. Read it only while no connection runs.
    const RunState& state() const { return *m_state; }

private:
    class Outbox;
    class WindowSide;
    class Requests;

    void run();
    void takeRequests();
    void finish(bool portRefused);
    // Runs `job` on the files' thread, after every job posted before it; at once where the
    // connection runs on the window's thread (tests on the virtual clock).
    void toFiles(std::function<void()> job);
    // On the connection's thread: one line of the dialogue into the connection's log file.
    void keepLogLine(const std::string& line);

    Parts m_parts;
    std::unique_ptr<RunState> m_state;  // large: kept off the stack
    std::unique_ptr<Outbox> m_outbox;
    std::unique_ptr<WindowSide> m_windowSide;
    std::unique_ptr<Requests> m_requests;
    std::unique_ptr<RunHistory> m_history;
    RunArchive m_archive;
    Links m_links;
    Measurement m_measurement;
    ConnectionLogFile m_logFile;  // the running connection's log; used on the files' thread
    Clock::TimePoint m_started;   // when the running connection started, on the links' clock
    JobThread m_files;            // where the program writes a run's files, off the link's thread

    std::atomic<bool> m_running = false;
    std::size_t m_runningLink = 0;
    std::thread m_thread;
};

}  // namespace quarvel
