#pragma once
// The GPU backend starts on a thread of its own that loads and initialises the GL libraries. A
// test executable whose windows presented must join that thread before it exits: exit runs the
// destructors those libraries registered while the start may still be running them, which aborts
// or hangs the run. Register it once per executable that paints windows:
//   ::testing::AddGlobalTestEnvironment(new ztest::RenderStartsJoin);

#include <gtest/gtest.h>

#include "render/RenderBackendManager.h"

namespace ztest {

class RenderStartsJoin final : public ::testing::Environment {
 public:
  void TearDown() override { RenderBackendManager::WaitForStarts(); }
};

}  // namespace ztest
