#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/obd_link.h"
#include "link/protocol_log.h"
#include "platform/clock.h"
#include "platform/message_boxes.h"
#include "platform/request_pump.h"
#include "transport/rscomdec.h"

namespace quarvel {

// What a link is made with besides its port: the program's clock, the user's requests (taken
// inside the link's waits), its message boxes and its protocol log. All must outlive
// the links made with them.
struct LinkParts {
    Clock& clock;
    RequestPump& events;
    MessageBoxes& boxes;
    ProtocolLog& log;
};

// One kind of link the user can choose in the adapter box beside the port selector.
struct LinkKind {
    std::string caption;        // in the adapter box
    std::string settingsValue;  // the choice remembered for a port in the settings file
    // The link a network address ("192.168.0.10:35000") always goes to: the first row that
    // says so. A port name of that form is no device of this machine.
    bool forNetworkAddresses = false;
    // The transport behind a port name for this link: "Demo" is the link's simulated car or
    // adapter, any other name a port of this machine.
    RSCOMdec::PortFactory makePort;
    // The link over its port (which outlives it).
    std::function<std::unique_ptr<ObdLink>(RSCOMdec& port, const LinkParts& parts)> makeLink;
};

// The links the program offers, the one chosen for a port never seen before first: a plain
// K-line cable, an ELM327-type adapter. The ports are made on the given clock, which must
// outlive them. Adding a link is a folder of its own under src/ and one row here.
std::vector<LinkKind> linkKinds(Clock& clock);

// The row whose settings value this is; nullopt for a value no row has (a setting from another
// version, or edited by hand).
std::optional<std::size_t> findSettingsValue(const std::vector<LinkKind>& kinds,
                                             const std::string& value);
// The row for network addresses; nullopt when no row takes them.
std::optional<std::size_t> networkLink(const std::vector<LinkKind>& kinds);

// The links of one window: for each row of the table its port and its link, made once and
// kept for as long as the object. The user's choice picks one per connection.
class Links {
public:
    Links(std::vector<LinkKind> kinds, const LinkParts& parts);
    ~Links();

    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;

    std::size_t size() const { return m_kinds.size(); }
    const std::vector<LinkKind>& kinds() const { return m_kinds; }
    const LinkKind& kind(std::size_t index) const { return m_kinds.at(index); }
    ObdLink& link(std::size_t index) { return *m_made.at(index).link; }
    RSCOMdec& port(std::size_t index) { return *m_made.at(index).port; }

private:
    struct Made {
        std::unique_ptr<RSCOMdec> port;
        std::unique_ptr<ObdLink> link;
    };
    std::vector<LinkKind> m_kinds;
    std::vector<Made> m_made;
};

}  // namespace quarvel
