#pragma once

#include <vector>

#include "app/link_table.h"
#include "platform/clock.h"
#include "transport/rscomdec.h"

namespace quarvel::test {

// The program's table of links with the ports made by the test: the K-line cable's by kLine,
// the ELM327 adapter's by elm327 (by kLine too when none is given).
inline std::vector<LinkKind> linksOver(Clock& clock, RSCOMdec::PortFactory kLine,
                                       RSCOMdec::PortFactory elm327 = {}) {
    std::vector<LinkKind> links = linkKinds(clock);
    links.at(0).makePort = kLine;
    links.at(1).makePort = elm327 ? std::move(elm327) : std::move(kLine);
    return links;
}

}  // namespace quarvel::test
