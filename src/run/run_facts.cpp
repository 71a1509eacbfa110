#include "run/run_facts.h"

namespace quarvel {

namespace {

struct KindName {
    RunKind kind;
    const char* name;  // in the runs index
    const char* text;  // for the user
};
constexpr KindName kKindNames[] = {{RunKind::standingStart, "standing", "standing start"},
                                   {RunKind::flyingStart, "flying", "flying start"},
                                   {RunKind::stoppedOnTheWay, "stopped", "stopped on the way"},
                                   {RunKind::unknown, "unknown", "unknown"}};

}  // namespace

const char* runKindName(RunKind kind) {
    for (const KindName& k : kKindNames)
        if (k.kind == kind) return k.name;
    return "unknown";
}

const char* runKindText(RunKind kind) {
    for (const KindName& k : kKindNames)
        if (k.kind == kind) return k.text;
    return "unknown";
}

std::optional<RunKind> runKindFromName(const std::string& name) {
    for (const KindName& k : kKindNames)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

}  // namespace quarvel
