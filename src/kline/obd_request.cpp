#include "kline/obd_request.h"

#include <vector>

#include "kline/kline_timing.h"
#include "obd/obd_facts.h"

namespace quarvel {

namespace {

std::array<std::uint8_t, 6> frame(const std::uint8_t (&header)[3], int pid) {
    std::array<std::uint8_t, 6> bytes{
        header[0], header[1], header[2], obd::kModeCurrentData, static_cast<std::uint8_t>(pid), 0};
    bytes[5] = obd::checksum(bytes.begin(), bytes.end() - 1);
    return bytes;
}

std::vector<int> receive(KLineLink& link, int count) {
    std::vector<int> bytes;
    bytes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) bytes.push_back(link.ReceiveByte());
    return bytes;
}

// The answer's first byte, and when it came in.
int receiveFirst(KLineLink& link, Clock::TimePoint& at) {
    const int byte = link.ReceiveByte();
    at = link.Now();
    return byte;
}

// The last byte is the sum of all bytes before it, mod 256. A byte of -1 (vanished between
// two looks) never makes a sound frame.
bool checksumMatches(const std::vector<int>& frameBytes) {
    if (frameBytes.empty()) return false;
    for (std::size_t i = 0; i + 1 < frameBytes.size(); ++i)
        if (frameBytes[i] < 0) return false;
    return obd::checksum(frameBytes.begin(), frameBytes.end() - 1) == frameBytes.back();
}

// ISO 9141-2 answer: 48 6B <unit> 41 <pid> <n data bytes> <checksum>. Returns the data bytes'
// offset, or -1 when the answer is not sound.
int readIsoAnswer(KLineLink& link, int pid, int n, std::vector<int>& answer,
                  Clock::TimePoint& firstAt) {
    answer = {receiveFirst(link, firstAt)};
    const std::vector<int> rest = receive(link, 5 + n);
    answer.insert(answer.end(), rest.begin(), rest.end());
    const bool sound = answer[0] == obd::kIsoAnswerHeader0 && answer[1] == obd::kIsoAnswerHeader1 &&
                       answer[3] == obd::kPositiveAnswer && answer[4] == pid &&
                       checksumMatches(answer);
    return sound ? 5 : -1;
}

// ISO 14230-4 answer: a format byte 10LLLLLL (or 0x80 and a separate length byte), F1,
// <unit>, then L bytes 41 <pid> <data>, then the checksum. An answer that announces another
// length than a mode 01 answer for this PID has is not read further: a unit could announce
// 255 bytes and trickle them in, holding the window for minutes. What it still sends is
// dropped with the buffer after the pause.
int readKwpAnswer(KLineLink& link, int pid, int n, std::vector<int>& answer,
                  Clock::TimePoint& firstAt) {
    answer = {receiveFirst(link, firstAt)};
    const std::vector<int> header = receive(link, 2);
    answer.insert(answer.end(), header.begin(), header.end());
    const int format = answer[0];
    if (format < 0 || (format & obd::kKwpFormatMask) != obd::kKwpFormat) return -1;
    int length = format & obd::kKwpLengthMask;
    int headerLength = 3;
    if (length == 0) {
        length = link.ReceiveByte();
        answer.push_back(length);
        headerLength = 4;
    }
    if (length != 2 + n) return -1;
    const std::vector<int> rest = receive(link, length + 1);
    answer.insert(answer.end(), rest.begin(), rest.end());

    const bool sound = answer[1] == obd::kTesterAddress &&
                       answer[headerLength] == obd::kPositiveAnswer &&
                       answer[headerLength + 1] == pid && checksumMatches(answer);
    return sound ? headerLength + 2 : -1;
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

    if (link.Protocol() == protocol::kIso9141) {
        link.SendRequest(iso9141Request(pid));
        dataOffset = readIsoAnswer(link, pid, n, answer, answerBegan);
    } else if (link.Protocol() != protocol::kNone) {
        link.SendRequest(kwp2000Request(pid));
        dataOffset = readKwpAnswer(link, pid, n, answer, answerBegan);
    } else {
        // No protocol: nothing to send. Whatever arrives has no header to check and so is no
        // reading; on a quiet line the read ends the connection with "No Signal".
        receive(link, n + 1);
    }

    link.WaitMs(static_cast<int>(timing::kRequestPause.count()), KLineLink::OnClose::finish);
    link.DropUnreadBytes();  // late bytes, such as a second unit's answer

    if (dataOffset < 0) return 0;
    if (timing) *timing = AnswerTiming{link.LastRequestSent(), answerBegan};
    for (int i = 0; i < n; ++i)
        values[static_cast<std::size_t>(i)] = answer[static_cast<std::size_t>(dataOffset + i)];
    return n;
}

}  // namespace quarvel
