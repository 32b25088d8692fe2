#pragma once
// Process-wide settle times (ms) that the controller stores from the settings at start-up and
// after every settings change; the engine waits them before reopening a device after a change
// between DSD and PCM.

#include <atomic>
#include <cstdint>

// "dsdToPcmSwitchSettleMs", already snapped: a multiple of 100 from 100 to 2000.
extern std::atomic<int32_t> DsdToPcmSettleTime;
// "dsdNativeSwitchSettleMs", already snapped: 0, 150, 350, 500, 700, 1000, 1500 or 2000.
extern std::atomic<int32_t> DsdNativeSettleTime;
