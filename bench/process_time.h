#pragma once

namespace quarvel::bench {

// Processor time this process has used so far, user and system together, in seconds.
double processCpuSeconds();

}  // namespace quarvel::bench
