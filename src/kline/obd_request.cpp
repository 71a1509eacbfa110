#include "kline/obd_request.h"

#include <numeric>
#include <vector>

#include "kline/kline_timing.h"

namespace quarvel {

namespace {

constexpr int kModeCurrentData = 0x01;
constexpr int kPositiveAnswer = 0x41;  // mode 01 + 0x40

// ISO 9141-2 headers: tester to the functional OBD address, unit to the tester.
constexpr std::uint8_t kIsoRequestHeader[] = {0x68, 0x6A, 0xF1};
constexpr int kIsoAnswerHeader0 = 0x48;
constexpr int kIsoAnswerHeader1 = 0x6B;

// ISO 14230-4: format byte with functional addressing and the data length, target, source.
constexpr std::uint8_t kKwpRequestHeader[] = {0xC2, 0x33, 0xF1};
constexpr int kTesterAddress = 0xF1;

std::array<std::uint8_t, 6> frame(const std::uint8_t (&header)[3], int pid) {
    std::array<std::uint8_t, 6> bytes{
        header[0], header[1], header[2], kModeCurrentData, static_cast<std::uint8_t>(pid), 0};
    bytes[5] = static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end() - 1, 0u));
    return bytes;
}

// Each byte waits for its echo before the next goes out: the K-line is half duplex.
void sendWithEchoes(KLineLink& link, const std::array<std::uint8_t, 6>& bytes) {
    for (const std::uint8_t byte : bytes) {
        link.Port().SENDBYTE(byte);
        link.ReceiveByte();
    }
}

std::vector<int> receive(KLineLink& link, int count) {
    std::vector<int> bytes;
    bytes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) bytes.push_back(link.ReceiveByte());
    return bytes;
}

// The last byte is the sum of all bytes before it, mod 256. A byte of -1 (vanished between
// two looks) never makes a sound frame.
bool checksumMatches(const std::vector<int>& frameBytes) {
    if (frameBytes.empty()) return false;
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < frameBytes.size(); ++i) {
        if (frameBytes[i] < 0) return false;
        sum += static_cast<unsigned>(frameBytes[i]);
    }
    return static_cast<int>(sum & 0xFF) == frameBytes.back();
}

// ISO 9141-2 answer: 48 6B <unit> 41 <pid> <n data bytes> <checksum>. Returns the data bytes'
// offset, or -1 when the answer is not sound.
int readIsoAnswer(KLineLink& link, int pid, int n, std::vector<int>& answer) {
    answer = receive(link, 5 + n + 1);
    const bool sound = answer[0] == kIsoAnswerHeader0 && answer[1] == kIsoAnswerHeader1 &&
                       answer[3] == kPositiveAnswer && answer[4] == pid && checksumMatches(answer);
    return sound ? 5 : -1;
}

// ISO 14230-4 answer: a format byte 10LLLLLL (or 0x80 and a separate length byte), F1,
// <unit>, then L bytes 41 <pid> <data>, then the checksum. An answer that announces another
// length than a mode 01 answer for this PID has is not read further: a unit could announce
// 255 bytes and trickle them in, holding the window for minutes. What it still sends is
// dropped with the buffer after the pause.
int readKwpAnswer(KLineLink& link, int pid, int n, std::vector<int>& answer) {
    answer = receive(link, 3);
    const int format = answer[0];
    if (format < 0 || (format & 0xC0) != 0x80) return -1;
    int length = format & 0x3F;
    int headerLength = 3;
    if (length == 0) {
        length = link.ReceiveByte();
        answer.push_back(length);
        headerLength = 4;
    }
    if (length != 2 + n) return -1;
    const std::vector<int> rest = receive(link, length + 1);
    answer.insert(answer.end(), rest.begin(), rest.end());

    const bool sound = answer[1] == kTesterAddress && answer[headerLength] == kPositiveAnswer &&
                       answer[headerLength + 1] == pid && checksumMatches(answer);
    return sound ? headerLength + 2 : -1;
}

}  // namespace

int pidDataLength(int pid) {
    switch (pid) {
        case 0x00:
        case 0x01:
        case 0x20:
            return 4;
        case 0x02:
        case 0x03:
        case 0x0C:
        case 0x10:
        case 0x14:
        case 0x15:
        case 0x16:
        case 0x17:
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x1B:
        case 0x1F:
            return 2;
        default:
            return 1;
    }
}

std::array<std::uint8_t, 6> iso9141Request(int pid) {
    return frame(kIsoRequestHeader, pid);
}

std::array<std::uint8_t, 6> kwp2000Request(int pid) {
    return frame(kKwpRequestHeader, pid);
}

int RequestPid(KLineLink& link, int pid, PidValues& values) {
    const int n = pidDataLength(pid);
    std::vector<int> answer;
    int dataOffset = -1;

    if (link.Protocol() == protocol::kIso9141) {
        sendWithEchoes(link, iso9141Request(pid));
        dataOffset = readIsoAnswer(link, pid, n, answer);
    } else if (link.Protocol() != protocol::kNone) {
        sendWithEchoes(link, kwp2000Request(pid));
        dataOffset = readKwpAnswer(link, pid, n, answer);
    } else {
        // No protocol: nothing to send. Whatever arrives has no header to check and so is no
        // reading; on a quiet line the read ends the connection with "No Signal".
        receive(link, n + 1);
    }

    link.WaitMs(static_cast<int>(timing::kRequestPause.count()), KLineLink::OnClose::finish);
    link.Port().CLEARBUFFER();  // late bytes, such as a second unit's answer

    if (dataOffset < 0) return 0;
    for (int i = 0; i < n; ++i)
        values[static_cast<std::size_t>(i)] = answer[static_cast<std::size_t>(dataOffset + i)];
    return n;
}

}  // namespace quarvel
