// The windows of these tests start the GPU backend; its start thread ends before the executable
// exits.
#include "support/RenderStartsJoin.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRenderStartsJoin =
    ::testing::AddGlobalTestEnvironment(new ztest::RenderStartsJoin);

}  // namespace
