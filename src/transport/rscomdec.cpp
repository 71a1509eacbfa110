#include "transport/rscomdec.h"

#include "transport/port_settings.h"

namespace quarvel {

RSCOMdec::RSCOMdec(PortFactory factory) : m_factory(std::move(factory)) {}

RSCOMdec::~RSCOMdec() {
    CLOSECOM();
}

int RSCOMdec::OPENCOM(const std::string& settings) {
    CLOSECOM();
    m_port.reset();
    m_lastOpenError.clear();
    const auto parsed = parsePortSettings(settings);
    if (!parsed) {
        m_lastOpenError = "The port settings \"" + settings + "\" are not understood.";
        return 0;
    }
    if (parsed->name.empty()) {
        m_lastOpenError = "No port was named.";
        return 0;
    }
    m_port = m_factory(parsed->name);
    if (!m_port) {
        m_lastOpenError = "There is no port named \"" + parsed->name + "\".";
        return 0;
    }
    const OpenResult result = m_port->open(parsed->name, parsed->baudRate);
    if (!result.opened) {
        m_lastOpenError = result.reason;
        m_port.reset();
        return 0;
    }
    return 1;
}

void RSCOMdec::CLOSECOM() {
    if (m_port) m_port->close();
}

void RSCOMdec::TXD(int level) {
    if (IsOpen()) m_port->setLineLow(level != 0);
}

void RSCOMdec::SENDBYTE(int value) {
    if (IsOpen()) m_port->writeByte(static_cast<std::uint8_t>(value & 0xFF));
}

int RSCOMdec::INBUFFER() {
    return IsOpen() ? m_port->inputAvailable() : 0;
}

int RSCOMdec::READBYTE() {
    return IsOpen() ? m_port->readByte() : 0;
}

void RSCOMdec::CLEARBUFFER() {
    if (IsOpen()) m_port->clearInput();
}

bool RSCOMdec::IsOpen() const {
    return m_port && m_port->isOpen();
}

bool RSCOMdec::LineLost() const {
    return IsOpen() && m_port->lineLost();
}

bool RSCOMdec::LineChangeRefused() const {
    return IsOpen() && m_port->lineChangeRefused();
}

void RSCOMdec::WaitForInput(Clock::TimePoint deadline) {
    if (IsOpen()) m_port->waitForInput(deadline);
}

bool RSCOMdec::SetBaudRate(int baudRate) {
    return IsOpen() && m_port->setBaudRate(baudRate);
}

bool RSCOMdec::HasBaudRate() const {
    return IsOpen() && m_port->hasBaudRate();
}

bool RSCOMdec::CanReconnect() const {
    return IsOpen() && m_port->canReconnect();
}

std::string RSCOMdec::RateRefusal() const {
    return IsOpen() ? m_port->rateRefusal() : std::string();
}

std::string RSCOMdec::LostReason() const {
    return IsOpen() ? m_port->lostReason() : std::string();
}

}  // namespace quarvel
