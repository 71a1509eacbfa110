#pragma once

namespace quarvel {

// What the user has asked of the running connection (Disconnect, Reset, closing the window),
// taken between two bytes. The link's waits call takePendingRequests() at least every
// LinkWaits::kRequestSlice; whatever was asked has taken effect when it returns (a Disconnect
// has closed the port, which the wait then finds). The program's connection runs on a thread
// of its own and takes the window's requests here; the tests and the fuzzer play the user's
// clicks here, on the virtual clock.
class RequestPump {
public:
    virtual ~RequestPump() = default;

    // Takes what is pending now and returns; never blocks waiting for new requests.
    virtual void takePendingRequests() = 0;
};

}  // namespace quarvel
