#include "run/slip.h"

namespace quarvel {

const char* slipMeasureName(SlipMeasure measure) {
    switch (measure) {
        case SlipMeasure::to60mph:
            return "0-60 mph";
        case SlipMeasure::to100kmh:
            return "0-100 km/h";
        case SlipMeasure::to200kmh:
            return "0-200 km/h";
        case SlipMeasure::from80to120kmh:
            return "80-120 km/h";
        case SlipMeasure::from100to200kmh:
            return "100-200 km/h";
        case SlipMeasure::feet60:
            return "60 ft";
        case SlipMeasure::metres100:
            return "100 m";
        case SlipMeasure::eighthMile:
            return "1/8 mile";
        case SlipMeasure::quarterMile:
            return "1/4 mile";
        case SlipMeasure::braking100to0:
            return "100-0 km/h braking";
    }
    return "";
}

}  // namespace quarvel
