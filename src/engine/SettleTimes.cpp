#include "engine/SettleTimes.h"

namespace {

// The settings' defaults, in force until the controller stores its values.
constexpr int32_t kDsdToPcmDefaultMs = 500;
constexpr int32_t kDsdNativeDefaultMs = 1000;

}  // namespace

std::atomic<int32_t> DsdToPcmSettleTime{kDsdToPcmDefaultMs};
std::atomic<int32_t> DsdNativeSettleTime{kDsdNativeDefaultMs};
