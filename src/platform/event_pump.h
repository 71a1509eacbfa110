#pragma once

namespace quarvel {

// Handles the window's pending events (clicks, repaints, a close request) from inside the
// link's waits. The whole program runs on one thread: while a connection runs, the window
// only responds here, so a Disconnect or Reset click runs nested inside the wait that pumped
// it, and has finished when processPendingEvents() returns.
class EventPump {
public:
    virtual ~EventPump() = default;

    // Handles what is pending now and returns; never blocks waiting for new events.
    virtual void processPendingEvents() = 0;
};

}  // namespace quarvel
