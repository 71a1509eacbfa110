#include "app/connection.h"

#include <deque>
#include <utility>

#include "app/disconnect.h"
#include "link/protocol_log.h"
#include "platform/local_time.h"

namespace quarvel {

// The messages for the window, in the order the connection sent them. The window's thread is
// woken once for all that came since it last looked, not once a message (the K-line link logs
// every byte it sends). Where the connection runs on the window's thread, a message is
// delivered at once.
class Connection::Outbox {
public:
    Outbox(const PostToWindow& post, bool direct) : m_post(post), m_direct(direct) {}

    // Any thread.
    void send(std::function<void()> call) {
        if (m_direct) {
            call();
            return;
        }
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            wake = m_calls.empty();
            m_calls.push_back(std::move(call));
        }
        if (wake) m_post([this] { deliver(); });
    }

private:
    // On the window's thread. One message at a time from the queue: a message that opens a
    // modal box delivers those after it from inside the box's loop, still in order.
    void deliver() {
        for (;;) {
            std::function<void()> call;
            {
                const std::lock_guard lock(m_mutex);
                if (m_calls.empty()) return;
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
    }

    const PostToWindow& m_post;
    const bool m_direct;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls;
};

// The window as the connection's thread sees it: the choices made when Connect was clicked,
// whether the Disconnect was taken, and every call that shows something posted to the window.
// Also the protocol log, the boxes and the sound of the connection, posted the same way.
class Connection::WindowSide final : public MeasurementWindow,
                                     public ProtocolLog,
                                     public MessageBoxes,
                                     public Sound {
public:
    using KeepLine = std::function<void(const std::string& line)>;

    WindowSide(const ConnectionView& view, Outbox& outbox, KeepLine keepLine)
        : m_view(view), m_outbox(outbox), m_keepLine(std::move(keepLine)) {}

    // A new connection with these choices; called before it starts.
    void begin(const ConnectionChoice& choice, std::string adapterName) {
        m_choice = choice;
        m_adapterName = std::move(adapterName);
        m_disconnectTaken = false;
        m_portRefused = false;
    }
    void disconnectTaken() { m_disconnectTaken = true; }
    bool portRefused() const { return m_portRefused; }

    // MeasurementWindow: what the connection reads.
    std::string PortName() const override { return m_choice.portName; }
    bool AutoSave() const override { return m_choice.autoSave; }
    bool DisconnectRequested() const override { return m_disconnectTaken; }
    std::string DecimalSeparator() const override { return m_choice.decimalSeparator; }
    std::string AdapterName() const override { return m_adapterName; }

    // MeasurementView: what it shows.
    void ShowBlocked() override {
        m_portRefused = true;
        post([](MeasurementView& w) { w.ShowBlocked(); });
    }
    void ShowConnected() override {
        post([](MeasurementView& w) { w.ShowConnected(); });
    }
    void ShowStatus(const std::string& text) override {
        post([text](MeasurementView& w) { w.ShowStatus(text); });
    }
    void ShowPidLine(const std::string& text) override {
        post([text](MeasurementView& w) { w.ShowPidLine(text); });
    }
    void ShowSpeed(const std::string& text) override {
        post([text](MeasurementView& w) { w.ShowSpeed(text); });
    }
    void ShowTime(const std::string& text) override {
        post([text](MeasurementView& w) { w.ShowTime(text); });
    }
    void ShowPreciseTime(const std::string& text) override {
        post([text](MeasurementView& w) { w.ShowPreciseTime(text); });
    }
    void ShowReading(int kmh, std::uint32_t tick, const RunClock& clock) override {
        post([kmh, tick, clock](MeasurementView& w) { w.ShowReading(kmh, tick, clock); });
    }
    void RunSettled(const RunFacts& facts, bool shown) override {
        post([facts, shown](MeasurementView& w) { w.RunSettled(facts, shown); });
    }
    void RunEndedShort(const ShortRun& run) override {
        post([run](MeasurementView& w) { w.RunEndedShort(run); });
    }
    void RunsChanged(const RunRecord& run) override {
        post([run](MeasurementView& w) { w.RunsChanged(run); });
    }
    void PlotSample(const TSample& sample) override {
        post([sample](MeasurementView& w) { w.PlotSample(sample); });
    }
    void ShowDisconnected() override {
        post([](MeasurementView& w) { w.ShowDisconnected(); });
    }
    void ShowLinkLost(const std::string& why) override {
        post([why](MeasurementView& w) { w.ShowLinkLost(why); });
    }

    // ProtocolLog: the line goes to the connection's log file and to the window.
    void appendLine(const std::string& line) override {
        m_keepLine(line);
        m_outbox.send([this, line] {
            if (m_view.log) m_view.log(line);
        });
    }

    // MessageBoxes: the window shows the box; the connection goes on without waiting for OK
    // (nothing it does depends on the answer).
    void showMessage(const std::string& title, const std::string& text) override {
        m_outbox.send([this, title, text] { m_view.boxes.showMessage(title, text); });
    }
    void showNotice(const std::string& title, const std::string& text) override {
        m_outbox.send([this, title, text] { m_view.boxes.showNotice(title, text); });
    }

    // Sound.
    void playAsterisk() override {
        m_outbox.send([this] { m_view.sound.playAsterisk(); });
    }

private:
    template <typename Show>
    void post(Show show) {
        m_outbox.send([this, show = std::move(show)] { show(m_view.window); });
    }

    const ConnectionView& m_view;
    Outbox& m_outbox;
    KeepLine m_keepLine;
    ConnectionChoice m_choice;
    std::string m_adapterName;
    bool m_disconnectTaken = false;  // on the connection's thread only
    bool m_portRefused = false;
};

// What the window has asked of the running connection, taken by the connection between two
// bytes: the link's waits look here at least every LinkWaits::kRequestSlice.
class Connection::Requests final : public RequestPump {
public:
    Requests(Connection& connection, RequestPump* windowEvents)
        : m_connection(connection), m_windowEvents(windowEvents) {}

    // On the window's thread.
    void askDisconnect() {
        const std::lock_guard lock(m_mutex);
        m_disconnectAsked = true;
    }
    void askReset() {
        const std::lock_guard lock(m_mutex);
        ++m_resetsAsked;
    }
    // Before a connection starts: nothing asked of it yet.
    void clear() { take(); }

    // On the connection's thread: what was asked since the last look.
    struct Asked {
        bool disconnect = false;
        int resets = 0;
    };
    Asked take() {
        const std::lock_guard lock(m_mutex);
        Asked asked{m_disconnectAsked, m_resetsAsked};
        m_disconnectAsked = false;
        m_resetsAsked = 0;
        return asked;
    }

    void takePendingRequests() override {
        // Tests: the window's scripted clicks come first, and their requests are taken at once,
        // as a click handled inside the wait was.
        if (m_windowEvents) m_windowEvents->takePendingRequests();
        m_connection.takeRequests();
    }

private:
    Connection& m_connection;
    RequestPump* m_windowEvents;
    std::mutex m_mutex;
    bool m_disconnectAsked = false;
    int m_resetsAsked = 0;
};

Connection::Connection(Parts parts)
    : m_parts(std::move(parts)),
      m_state(std::make_unique<RunState>()),
      m_outbox(std::make_unique<Outbox>(m_parts.post, m_parts.windowEvents != nullptr)),
      m_windowSide(std::make_unique<WindowSide>(
          m_parts.view, *m_outbox, [this](const std::string& line) { keepLogLine(line); })),
      m_requests(std::make_unique<Requests>(*this, m_parts.windowEvents)),
      m_history(m_parts.runsDirectory.empty()
                    ? nullptr
                    : std::make_unique<RunHistory>(m_parts.runsDirectory)),
      m_archive(m_parts.valuesFile),
      m_links(m_parts.links, LinkParts{m_parts.clock, *m_requests, *m_windowSide, *m_windowSide}),
      m_measurement(*m_state, m_links.link(0), m_parts.clock, *m_windowSide, *m_windowSide,
                    *m_windowSide, m_archive) {
    m_archive.keepRunsIn(m_history.get());
    if (!m_parts.windowEvents)
        m_measurement.keepRunsThrough(
            [this](std::function<void()> job) { m_files.post(std::move(job)); });
}

Connection::~Connection() {
    if (m_thread.joinable()) {
        m_requests->askDisconnect();
        m_thread.join();
    }
}

bool Connection::start(const ConnectionChoice& choice) {
    if (m_running) return false;
    if (m_thread.joinable()) m_thread.join();  // the last one has posted its end
    m_running = true;
    m_runningLink = choice.link < m_links.size() ? choice.link : 0;
    m_requests->clear();
    m_windowSide->begin(choice, m_links.kind(m_runningLink).caption);
    m_measurement.setLink(m_links.link(m_runningLink));
    m_measurement.setSlipSettings(choice.slip);
    if (!m_parts.logsDirectory.empty()) {
        // The log is named by the local time the connection starts; its lines carry the time
        // since then on the links' clock. The runs of this connection name it in their files.
        m_started = m_parts.clock.now();
        toFiles([this, started = localTimeNow(), adapter = m_links.kind(m_runningLink).caption] {
            m_logFile.open(m_parts.logsDirectory, started, adapter);
            m_archive.setConnectionLog(m_logFile.name());
        });
    }
    if (m_parts.windowEvents) {
        run();
    } else {
        m_thread = std::thread([this] { run(); });
    }
    return true;
}

void Connection::run() {
    m_measurement.RunMeasurement();
    toFiles([this] { m_logFile.close(); });
    // What was measured is kept before the window learns that the connection is over.
    m_files.drain();
    const bool refused = m_windowSide->portRefused();
    if (m_parts.windowEvents) {
        finish(refused);
        return;
    }
    // The last message of this connection: nothing it posts can come after it.
    m_outbox->send([this, refused] {
        if (m_thread.joinable()) m_thread.join();
        finish(refused);
    });
}

void Connection::finish(bool portRefused) {
    m_running = false;
    if (m_parts.view.ended) m_parts.view.ended(portRefused);
}

void Connection::toFiles(std::function<void()> job) {
    if (m_parts.windowEvents) {
        job();
        return;
    }
    m_files.post(std::move(job));
}

void Connection::keepLogLine(const std::string& line) {
    if (m_parts.logsDirectory.empty()) return;
    toFiles([this, sinceStart = m_parts.clock.now() - m_started, line] {
        m_logFile.write(sinceStart, line);
    });
}

void Connection::requestDisconnect() {
    if (m_running) m_requests->askDisconnect();
}

void Connection::requestReset() {
    if (m_running) {
        m_requests->askReset();
        return;
    }
    m_state->reset();
    if (m_parts.view.resetTaken) m_parts.view.resetTaken();
}

// On the connection's thread, between two bytes.
void Connection::takeRequests() {
    const Requests::Asked asked = m_requests->take();
    for (int i = 0; i < asked.resets; ++i) {
        m_state->reset();
        m_outbox->send([this] {
            if (m_parts.view.resetTaken) m_parts.view.resetTaken();
        });
    }
    if (asked.disconnect && !m_windowSide->DisconnectRequested()) {
        m_windowSide->disconnectTaken();
        Disconnect(*m_windowSide, m_links.port(m_runningLink), *m_windowSide);
    }
}

}  // namespace quarvel
