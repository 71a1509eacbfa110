#include "app/link_table.h"

#include "app/port_factory.h"
#include "elm327/elm327_link.h"
#include "kline/kline_obd_link.h"

namespace quarvel {

std::vector<LinkKind> linkKinds(Clock& clock) {
    return {
        LinkKind{
            .caption = "K-line cable",
            .settingsValue = "K-line cable",
            .makePort = [&clock](const std::string& name) { return makeSerialPort(name, clock); },
            .makeLink = [](RSCOMdec& port, const LinkParts& parts) -> std::unique_ptr<ObdLink> {
                return std::make_unique<KLineObdLink>(port, parts.clock, parts.events, parts.boxes,
                                                      parts.log);
            },
        },
        LinkKind{
            .caption = "ELM327",
            .settingsValue = "ELM327",
            .forNetworkAddresses = true,
            .makePort =
                [&clock](const std::string& name) {
                    return makeSerialPort(name, AdapterKind::elm327, clock);
                },
            .makeLink = [](RSCOMdec& port, const LinkParts& parts) -> std::unique_ptr<ObdLink> {
                return std::make_unique<Elm327Link>(port, parts.clock, parts.events, parts.log);
            },
        },
    };
}

Links::Links(std::vector<LinkKind> kinds, const LinkParts& parts) : m_kinds(std::move(kinds)) {
    m_made.reserve(m_kinds.size());
    for (const LinkKind& kind : m_kinds) {
        Made made;
        made.port = std::make_unique<RSCOMdec>(kind.makePort);
        made.link = kind.makeLink(*made.port, parts);
        m_made.push_back(std::move(made));
    }
}

Links::~Links() {
    // Each link before the port it talks through.
    for (Made& made : m_made) made.link.reset();
}

std::optional<std::size_t> findSettingsValue(const std::vector<LinkKind>& kinds,
                                             const std::string& value) {
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].settingsValue == value) return i;
    return std::nullopt;
}

std::optional<std::size_t> networkLink(const std::vector<LinkKind>& kinds) {
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].forNetworkAddresses) return i;
    return std::nullopt;
}

}  // namespace quarvel
