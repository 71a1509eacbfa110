#include "run/slip.h"

namespace quarvel {

namespace {

// Every row stands at its measure's place, so that slipMeasureRow finds it.
constexpr bool rowsInOrder() {
    for (std::size_t i = 0; i < kSlipMeasures; ++i)
        if (static_cast<std::size_t>(kSlipMeasureRows[i].measure) != i) return false;
    return true;
}
static_assert(rowsInOrder(), "kSlipMeasureRows lists the measures in their order");

}  // namespace

std::string slipColumnName(SlipMeasure measure, SlipField field) {
    const std::string name = slipMeasureName(measure);
    switch (field) {
        case SlipField::time:
            return name + " (s)";
        case SlipField::margin:
            return name + " +- (s)";
        case SlipField::speed:
            return name + " speed (km/h)";
        case SlipField::speedMargin:
            return name + " speed +- (km/h)";
        case SlipField::metres:
            return name + " (m)";
        case SlipField::metresMargin:
            return name + " +- (m)";
    }
    return name;
}

}  // namespace quarvel
