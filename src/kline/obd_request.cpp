#include "kline/obd_request.h"

#include <optional>
#include <vector>

#include "kline/kline_timing.h"
#include "obd/kline_frame.h"
#include "obd/obd_facts.h"

namespace quarvel {

namespace {

std::array<std::uint8_t, 6> frame(const std::uint8_t (&header)[3], int pid) {
    std::array<std::uint8_t, 6> bytes{
        header[0], header[1], header[2], obd::kModeCurrentData, static_cast<std::uint8_t>(pid), 0};
    bytes[5] = obd::checksum(bytes.begin(), bytes.end() - 1);
    return bytes;
}

// The answer's next `count` bytes, each within P1 max (and the allowance) of the one before;
// false when the answer broke off before they were all in.
bool receive(KLineLink& link, int count, std::vector<int>& answer) {
    for (int i = 0; i < count; ++i) {
        const std::optional<int> byte = link.receiveWithin(timing::kAnswerByteLimit);
        if (!byte) return false;
        answer.push_back(*byte);
    }
    return true;
}

// The answer's first byte, and when it came in; none when the unit ignored the request.
std::optional<int> receiveFirst(KLineLink& link, Clock::TimePoint& at) {
    const std::optional<int> byte = link.receiveWithin(timing::kAnswerStartLimit);
    at = link.now();
    return byte;
}

// The answer read as one frame of the framing: none when it is no frame, when a byte of it is
// -1 (vanished between two looks) or when its checksum is wrong.
std::optional<obd::KLineFrame> soundFrame(const std::vector<int>& answer,
                                          std::vector<std::uint8_t>& bytes,
                                          obd::KLineFraming framing) {
    bytes.clear();
    for (const int byte : answer) {
        if (byte < 0 || byte > 0xFF) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(byte));
    }
    const auto frame = obd::parseKLineFrame(bytes, framing);
    if (!frame || frame->check != obd::FrameCheck::sound) return std::nullopt;
    return frame;
}

// A mode 01 answer for pid: 41 <pid> and the PID's data bytes.
bool answersPid(const obd::KLineFrame& frame, int pid, int n) {
    return frame.data.size() == static_cast<std::size_t>(2 + n) &&
           frame.data[0] == obd::kPositiveAnswer && frame.data[1] == pid;
}

// ISO 9141-2 answer: 48 6B <unit> 41 <pid> <n data bytes> <checksum>. Returns the data bytes'
// offset, or -1 when the answer is not sound.
int readIsoAnswer(KLineLink& link, int pid, int n, std::vector<int>& answer,
                  Clock::TimePoint& firstAt) {
    answer.clear();
    const std::optional<int> first = receiveFirst(link, firstAt);
    if (!first) return -1;
    answer.push_back(*first);
    if (!receive(link, 5 + n, answer)) return -1;
    std::vector<std::uint8_t> bytes;
    const auto frame = soundFrame(answer, bytes, obd::KLineFraming::iso9141);
    const bool sound = frame && frame->header[0] == obd::kIsoAnswerHeader0 &&
                       frame->header[1] == obd::kIsoAnswerHeader1 && answersPid(*frame, pid, n);
    return sound ? static_cast<int>(frame->header.size()) + 2 : -1;
}

// ISO 14230-4 answer: a format byte 10LLLLLL (or 0x80 and a separate length byte), F1,
// <unit>, then L bytes 41 <pid> <data>, then the checksum. An answer that announces another
// length than a mode 01 answer for this PID has is not read further: a unit could announce
// 255 bytes and trickle them in, holding the window for minutes. What it still sends is
// dropped with the buffer after the pause.
int readKwpAnswer(KLineLink& link, int pid, int n, std::vector<int>& answer,
                  Clock::TimePoint& firstAt) {
    answer.clear();
    const std::optional<int> first = receiveFirst(link, firstAt);
    if (!first) return -1;
    answer.push_back(*first);
    if (!receive(link, 2, answer)) return -1;
    const int format = answer[0];
    if (format < 0 || format > 0xFF) return -1;
    const auto announced = obd::iso14230Length(static_cast<std::uint8_t>(format));
    if (!announced) return -1;
    int length = *announced;
    if (length == 0) {
        if (!receive(link, 1, answer)) return -1;
        length = answer.back();
    }
    if (length != 2 + n) return -1;
    if (!receive(link, length + 1, answer)) return -1;

    std::vector<std::uint8_t> bytes;
    const auto frame = soundFrame(answer, bytes, obd::KLineFraming::iso14230);
    const bool sound =
        frame && frame->header[1] == obd::kTesterAddress && answersPid(*frame, pid, n);
    return sound ? static_cast<int>(frame->header.size()) + 2 : -1;
}

}  // namespace

std::array<std::uint8_t, 6> iso9141Request(int pid) {
    return frame(obd::kIsoRequestHeader, pid);
}

std::array<std::uint8_t, 6> kwp2000Request(int pid) {
    return frame(obd::kKwpRequestHeader, pid);
}

int RequestPid(KLineLink& link, int pid, PidValues& values, AnswerTiming* timing) {
    const int n = pidDataLength(pid);
    std::vector<int> answer;
    int dataOffset = -1;
    Clock::TimePoint answerBegan{};

    if (link.protocol() == protocol::kIso9141) {
        link.sendRequest(iso9141Request(pid));
        dataOffset = readIsoAnswer(link, pid, n, answer, answerBegan);
    } else if (link.protocol() != protocol::kNone) {
        link.sendRequest(kwp2000Request(pid));
        dataOffset = readKwpAnswer(link, pid, n, answer, answerBegan);
    } else {
        // No protocol: nothing to send. Whatever arrives has no header to check and so is no
        // reading; on a quiet line the read ends the connection with "No Signal".
        for (int i = 0; i < n + 1; ++i) link.receiveByte();
    }

    if (dataOffset >= 0) link.noteSoundAnswer();
    link.WaitMs(static_cast<int>(timing::kRequestPause.count()), KLineLink::OnClose::finish);
    link.dropUnreadBytes();  // late bytes, such as a second unit's answer

    if (dataOffset < 0) return 0;
    if (timing) *timing = AnswerTiming{link.lastRequestSent(), answerBegan};
    for (int i = 0; i < n; ++i)
        values[static_cast<std::size_t>(i)] = answer[static_cast<std::size_t>(dataOffset + i)];
    return n;
}

}  // namespace quarvel
