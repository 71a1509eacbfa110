/*
 * Turns the text lines of an ELM327 into meanings and answer bytes. Text is compared in one normal
 * form, without spaces and in upper case, so an adapter's spacing and letter case do not matter.
 * classifyLine and its companions sort the adapter's messages; parseFrame turns hex digits into a
 * sender and its data, and mode01Data then takes the value bytes out of that frame. Nothing is
 * remembered between calls: the caller passes parseFrame the protocol number it got from
 * parseDescribeProtocolNumber.
 */
#include "elm327/elm327_answer.h"

#include <algorithm>
#include <cctype>

#include "obd/hex_text.h"
#include "obd/kline_frame.h"
#include "obd/obd_facts.h"

namespace quarvel::elm327 {

namespace {

constexpr std::size_t kCanFrameBytes = 8;  // the length byte and up to 7 data bytes

// Drops only the space character; a tab or other control character stays and keeps a line from
// matching. The cast to unsigned char matters because std::toupper is undefined for negative
// values.
std::string withoutSpaces(const std::string& line) {
    std::string out;
    for (const char c : line)
        if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// compare() clamps the count to the text's length, so a text shorter than the prefix is simply
// unequal.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// An empty text is not hex, so an empty line never counts as data.
bool allHex(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// The digits must have passed allHex, or std::stoi may throw. An odd last digit would be dropped
// silently, so parseFrame checks for an even count first.
std::vector<std::uint8_t> hexBytes(const std::string& digits) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Ends the connection whenever it comes. A transientFault does so only while the adapter is being
// set up; in a running poll it costs one reading.
LineMeaning fatal(const std::string& said, const std::string& meaning) {
    return {LineKind::fatal, "The ELM327 said " + said + ": " + meaning, false};
}

LineMeaning transientFault(const std::string& said, const std::string& meaning) {
    return {LineKind::fatal, "The ELM327 said " + said + ": " + meaning, true};
}

bool isErrorNumber(const std::string& text) {
    return text.size() == 5 && startsWith(text, "ERR") &&
           std::isdigit(static_cast<unsigned char>(text[3])) &&
           std::isdigit(static_cast<unsigned char>(text[4]));
}

}  // namespace

LineMeaning classifyLine(const std::string& line) {
    const std::string text = withoutSpaces(line);
    // Data says only that the line is all hex digits. "410D39", which has no header, is data too;
    // whether a line is a sound frame is for parseFrame to say.
    if (allHex(text)) return {LineKind::data, {}};

    // Answers that only cost this request: the next one may well come through.
    if (text == "NODATA" || text == "STOPPED" || text == "?" || text == "BUSBUSY" ||
        text == "DATAERROR" || startsWith(text, "<DATAERROR") || startsWith(text, "<RXERROR") ||
        text == "RXERROR") {
        return {LineKind::lostPass, {}};
    }
    // A "BUS INIT:" line with ERROR in it is not taken here, since announcesSearch excludes it; it
    // goes on to the fatal case below.
    if (text == "OK" || announcesSearch(line)) return {LineKind::progress, {}};
    if (text == "UNABLETOCONNECT")
        return fatal("UNABLE TO CONNECT",
                     "it found no OBD protocol that the car answers. Is the ignition on?");
    if (startsWith(text, "BUSINIT:") && text.find("ERROR") != std::string::npos)
        return fatal("BUS INIT: ...ERROR",
                     "the car's unit did not answer the K-line wake-up. Is the ignition on?");
    if (text == "CANERROR")
        return transientFault(
            "CAN ERROR",
            "it could not talk on the CAN bus (a wiring fault, or a bus at another "
            "rate).");
    if (text == "BUFFERFULL")
        return transientFault(
            "BUFFER FULL",
            "its receive buffer overflowed: the link to the computer is too slow for "
            "the bus.");
    // ERR94 is sorted here like the other numbers, but signalsRestart also reports it, and the
    // link's polling asks that first and sets the adapter up again.
    if (isErrorNumber(text))
        return transientFault(text,
                              "the adapter has an internal fault. Unplug it, plug it in again and "
                              "reconnect.");
    if (text == "LVRESET")
        return fatal("LV RESET",
                     "it restarted because its supply voltage fell too low. Check the "
                     "connector.");
    if (text == "BUSERROR")
        return transientFault("BUS ERROR", "the bus lines are shorted or open (a wiring fault).");
    if (text == "FBERROR")
        return transientFault("FB ERROR",
                              "what it sent did not come back from the bus (a wiring fault).");
    if (text == "ACTALERT" || text == "!ACTALERT")
        return fatal("ACT ALERT", "it saw no activity on the bus and is going to sleep.");
    if (text == "LPALERT" || text == "!LPALERT")
        return fatal("LP ALERT", "it is switching to low power (standby) in two seconds.");
    if (startsWith(text, "ELM327")) return {LineKind::progress, {}};
    // Anything else (junk, a garbled message): no reading this time.
    return {LineKind::lostPass, {}};
}

// The digit after the name tells a version from the bare name: in "ELM327V1.5" it is the character
// at index 7. For "STN1110V4.2.1" indexes 3 to 6 must be digits and index 7 the V; the length is
// tested first so that these positions exist.
bool signalsRestart(const std::string& line) {
    const std::string text = withoutSpaces(line);
    if (text == "LVRESET" || text == "ERR94") return true;
    // The version: a name, then "v" and a digit ("ELM327v1.5" once the spaces are gone).
    for (const char* name : {"ELM327V", "OBDIIV", "OBD2V"})
        if (startsWith(text, name) && text.size() > std::string(name).size() &&
            std::isdigit(static_cast<unsigned char>(text[std::string(name).size()])))
            return true;
    // An STN chip (OBDLink): "STN1110 v4.2.1", "STN2120 v5.6.19".
    if (startsWith(text, "STN") && text.size() > 8 &&
        std::all_of(text.begin() + 3, text.begin() + 7,
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) &&
        text[7] == 'V')
        return true;
    return false;
}

// The link asks this after each character it receives, so it needs no colon or dots: "BUS INI" is
// not enough, "BUS INIT" is.
bool beginsSlowReply(const std::string& partialLine) {
    const std::string text = withoutSpaces(partialLine);
    return startsWith(text, "SEARCHING") || startsWith(text, "BUSINIT");
}

bool announcesSearch(const std::string& line) {
    const std::string text = withoutSpaces(line);
    return text == "SEARCHING..." ||
           (startsWith(text, "BUSINIT:") && text.find("ERROR") == std::string::npos);
}

std::optional<int> parseDescribeProtocolNumber(const std::string& line) {
    std::string text = withoutSpaces(line);
    if (!text.empty() && text[0] == 'A') text.erase(0, 1);
    // Tested before std::stoi, which would throw on an empty or non-hex text. "A6" has become "6"
    // by now, while "OK" fails on its length.
    if (text.size() != 1 || !std::isxdigit(static_cast<unsigned char>(text[0]))) return {};
    const int number = std::stoi(text, nullptr, 16);
    if (number < protocol::kSaeJ1850Pwm || number > protocol::kLast) return {};
    return number;
}

// Protocol A lies inside the range but is left out, so parseFrame finds no framing for it and
// returns nothing.
bool isCanProtocol(int elmProtocol) {
    return elmProtocol >= protocol::kCan11Bit500 && elmProtocol <= protocol::kLast &&
           elmProtocol != protocol::kSaeJ1939;
}

std::optional<Frame> parseFrame(const std::string& line, int elmProtocol) {
    const std::string text = withoutSpaces(line);
    if (!allHex(text)) return {};
    Frame frame;
    if (isCanProtocol(elmProtocol)) {
        // 11-bit identifiers show as 3 digits (protocols 6, 8, B), 29-bit ones as 8.
        const bool extended = elmProtocol == protocol::kCan29Bit500 ||
                              elmProtocol == protocol::kCan29Bit250 ||
                              elmProtocol == protocol::kUserCan29Bit;
        const std::size_t idDigits = extended ? 8 : 3;
        // Refuses a line with an identifier and no bytes, or with half a byte at the end.
        if (text.size() <= idDigits || (text.size() - idDigits) % 2 != 0) return {};
        frame.unit = text.substr(0, idDigits);
        // "7E8 03 41 0D 39" gives the unit 7E8 and the bytes 03 41 0D 39; the length 3 leaves 41
        // 0D 39 as data. The parts of a longer message start with a byte of 10 hex or more and
        // fail the 1..7 test.
        const std::vector<std::uint8_t> bytes = hexBytes(text.substr(idDigits));
        // A single frame: the length byte 1..7, then at least that many bytes. A CAN frame
        // carries 8 data bytes; the unit fills the rest with padding (00, 55, AA or any
        // value), which a genuine ELM327 shows with headers on. Only the length counts.
        if (bytes.empty() || bytes[0] < 1 || bytes[0] > 7 || bytes.size() < bytes[0] + 1u ||
            bytes.size() > kCanFrameBytes)
            return {};
        frame.data.assign(bytes.begin() + 1, bytes.begin() + 1 + bytes[0]);
        return frame;
    }
    if (text.size() % 2 != 0) return {};
    const std::vector<std::uint8_t> bytes = hexBytes(text);
    const bool j1850 =
        elmProtocol == protocol::kSaeJ1850Pwm || elmProtocol == protocol::kSaeJ1850Vpw;
    const bool kwp =
        elmProtocol == protocol::kKwp2000FiveBaud || elmProtocol == protocol::kKwp2000Fast;
    if (!j1850 && !kwp && elmProtocol != protocol::kIso9141) return {};
    // ISO 14230-4 frames tell their length (some adapters show them without the checksum,
    // which is then checked nowhere); SAE J1850 frames have the shape of ISO 9141-2 ones, three
    // header bytes, the data and a check byte, but the check byte is a CRC.
    const auto parsed =
        obd::parseKLineFrame(bytes, kwp ? obd::KLineFraming::iso14230 : obd::KLineFraming::iso9141);
    if (!parsed) return {};
    // J1850 frames were split with the ISO 9141-2 framing, whose sum check means nothing for them.
    // The CRC over every byte but the last decides instead, and parsed->check is left unread.
    if (j1850) {
        const std::vector<std::uint8_t> covered(bytes.begin(), bytes.end() - 1);
        if (obd::j1850Crc(covered) != bytes.back()) return {};
    } else if (parsed->check == obd::FrameCheck::wrong) {
        // Only a wrong checksum refuses the frame; an ISO 14230-4 frame without one passes.
        return {};
    }
    // On ISO 9141-2, "48 6B 10 41 0D 39 4A" comes from unit "10" with data 41 0D 39; the six bytes
    // before the check byte add up to 14A hex, which leaves 4A.
    frame.unit = hexByte(parsed->header[2]);
    frame.data.assign(parsed->data.begin(), parsed->data.end());
    return frame;
}

std::optional<std::vector<std::uint8_t>> mode01Data(const Frame& frame, int pid, int dataLength) {
    // The exact size also guards the two indexes read next. CAN padding does not upset it, because
    // parseFrame has already cut it off. For PID 0D with one data byte, 41 0D 39 has the 3 bytes
    // required and yields 39 hex, 57 km/h.
    if (frame.data.size() != static_cast<std::size_t>(2 + dataLength)) return {};
    if (frame.data[0] != obd::kPositiveAnswer || frame.data[1] != pid) return {};
    return std::vector<std::uint8_t>(frame.data.begin() + 2, frame.data.end());
}

}  // namespace quarvel::elm327
