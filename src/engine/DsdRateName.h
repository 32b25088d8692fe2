#pragma once
// Display names of DSD rates ("DSD64" ... "DSD1024"), shown in the UI and in device error texts.

#include <cstdint>

// The DSD bit rate of a reported rate (DsdRateFromCarrierRate; values not above 0 unchanged).
int32_t DsdBitRateOf(int32_t rate);
// Name of the DSD rate of rate (a carrier, byte or bit rate); "" when it has none.
const char* DsdRateName(int32_t rate);
