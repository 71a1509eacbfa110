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

namespace {

struct EndName {
    RunEnd end;
    const char* name;
};
constexpr EndName kEndNames[] = {{RunEnd::finished, "finished"},
                                 {RunEnd::stoppedShort, "stopped short"},
                                 {RunEnd::cutShort, "cut short"}};

}  // namespace

const char* runEndName(RunEnd end) {
    for (const EndName& e : kEndNames)
        if (e.end == end) return e.name;
    return "finished";
}

std::optional<RunEnd> runEndFromName(const std::string& name) {
    for (const EndName& e : kEndNames)
        if (name == e.name) return e.end;
    return std::nullopt;
}

std::optional<RunKind> runKindFromName(const std::string& name) {
    for (const KindName& k : kKindNames)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

}  // namespace quarvel
