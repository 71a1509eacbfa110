#pragma once

#include <array>
#include <cstdint>

#include "kline/kline_link.h"
#include "link/obd_link.h"
#include "obd/obd_facts.h"

namespace quarvel {

// Number of data bytes OBD-II mode 01 gives for a PID: 4, 2 or 1.
using obd::pidDataLength;

// The ISO 9141-2 request frame 68 6A F1 01 <pid> <checksum>, and the ISO 14230-4 frame
// C2 33 F1 01 <pid> <checksum>; the checksum is the sum of the bytes before it, mod 256.
std::array<std::uint8_t, 6> iso9141Request(int pid);
std::array<std::uint8_t, 6> kwp2000Request(int pid);

// One OBD-II mode 01 request for pid over the initialised link.
//
// With protocol() 1 the ISO 9141-2 frame is sent, with any other non-zero value the
// ISO 14230-4 frame, through KLineLink::SendRequest (P3 kept, bytes P4 apart, echoes checked,
// the unit woken again when its session has expired). The answer is read whole and checked:
// header, mode byte 0x41, the PID and the checksum. Only a sound answer is a reading: its n
// data bytes go to values[0..n-1] and n is returned. An answer that fails a check, breaks off,
// or never begins (the unit ignored the request) stores nothing and returns 0: it costs one
// reading, and the next request asks again (see timing::kAnswerStartLimit). With protocol() 0
// nothing is sent; whatever arrives is read and is no reading (0).
//
// Every request ends with a 140 ms pause that takes the user's requests (a Disconnect there
// lets the request finish normally) and with dropping whatever came after the answer.
// A sound answer's timing goes to `timing` when given: from the request's last byte handed to
// the port to the answer's first byte read. Throws what sendRequest() and receiveWithin() throw.
int RequestPid(KLineLink& link, int pid, PidValues& values, AnswerTiming* timing = nullptr);

}  // namespace quarvel
