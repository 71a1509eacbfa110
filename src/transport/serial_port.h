#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace quarvel {

// Why a port could not be opened. The user sees "Com-Port blocked" with the reason beneath.
struct OpenResult {
    bool opened = false;
    std::string reason;  // the system's reason in the user's words; empty when opened

    static OpenResult success() { return {true, {}}; }
    static OpenResult failure(std::string why) { return {false, std::move(why)}; }
};

// A serial transport that carries the K-line: a real port with a K-line cable, or the
// simulated car. The K-line is half duplex and the cable hears its own transmission, so every
// byte written comes back once as an echo, ahead of any answer.
//
// Contract for every operation but open(): on a port that is closed, or was never opened, the
// call is harmless: writes and line levels are dropped, inputAvailable() reports 0 and
// waitForInput() returns at once. close() may be called any number of times.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens the device for the given settings ("<name>:10400,N,8,1" is split by the caller,
    // see PortSettings). Only one open at a time; opening an open port closes it first.
    virtual OpenResult open(const std::string& name, int baudRate) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // true holds the K-line low (the break condition: the level of a start bit); false
    // releases it to the idle high level. A level holds until the next call.
    virtual void setLineLow(bool low) = 0;

    // True when the driver refused the last line change: a cable whose chip cannot hold the
    // K-line low (no break support). A port that cannot tell reports false.
    virtual bool lineChangeRefused() const { return false; }

    // Transmits one byte (queued behind any byte still going out).
    virtual void writeByte(std::uint8_t byte) = 0;

    // Number of received bytes waiting to be read.
    virtual int inputAvailable() = 0;

    // The oldest received byte, removed from the queue. Only meaningful after
    // inputAvailable() reported bytes; on an empty queue it returns 0.
    virtual std::uint8_t readByte() = 0;

    // Drops every received byte not yet read, including the noise the receiver picked up
    // while the line was held low.
    virtual void clearInput() = 0;

    // Blocks until a byte is waiting or the deadline has passed, whichever comes first.
    // Returns at once on a closed port or when the deadline is already past.
    virtual void waitForInput(Clock::TimePoint deadline) = 0;

    // True once the device has gone away under an open port (USB cable pulled, hang-up):
    // nothing will ever arrive again. Reading on such a port is pointless.
    virtual bool lineLost() const = 0;

    // Beyond the K-line: what the ELM327 link's rate search needs.
    //
    // Changes the rate of the open port, keeping it open. False when the transport refuses it
    // (or has no rate to change: the default).
    virtual bool setBaudRate(int baudRate) {
        (void)baudRate;
        return false;
    }
    // False for a transport on which a rate means nothing (a TCP socket to a Wi-Fi adapter, a
    // pseudo-terminal): the ELM327 link then searches no rate.
    virtual bool hasBaudRate() const { return true; }
    // True for a transport that may be opened anew after its line was lost, with the device
    // still there: a Wi-Fi adapter's TCP connection, which the adapter may close while it
    // stays powered. False for a serial port, whose loss is a pulled cable.
    virtual bool canReconnect() const { return false; }
    // Once lineLost(): why, in the user's words, when there is more to say than "No Signal"
    // (e.g. a TCP connection that could not be made); empty otherwise.
    virtual std::string lostReason() const { return {}; }
    // Why the last setBaudRate() was refused, in the system's words; empty when nothing was
    // refused or the transport keeps no reason.
    virtual std::string rateRefusal() const { return {}; }
};

}  // namespace quarvel
