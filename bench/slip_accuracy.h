#pragma once

// The slip of a fast car (0-200 km/h, then braking to a stop) against the simulated car's
// truth, over the K-line and over an ELM327 on CAN: prints per measure and link the p95
// error, the mean ± and how often the ± held the truth. Returns non-zero when a connection
// failed.
int slipAccuracy(int runs, unsigned long long seed);
