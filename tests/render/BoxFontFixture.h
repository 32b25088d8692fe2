#pragma once
// Tests of text masks and painters on the box font (every character size / 2 wide, line height =
// size), with an empty text cache, no painter scaling and no role-shader sources.

#include <gtest/gtest.h>

#include "platform/text/TextEngine.h"
#include "platform/text/sim/BoxFontTextEngine.h"
#include "render/GdiTextTextureCache.h"
#include "render/painters/PainterScale.h"
#include "render/painters/ScopedRoleShader.h"

namespace ztest {

class BoxFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ztext::TextEngine::SetInstance(&engine_);
    GdiTextTextureCache::Instance().Clear();
  }
  void TearDown() override {
    GdiTextTextureCache::Instance().Clear();
    ztext::TextEngine::SetInstance(nullptr);
    SetPainterScaler(nullptr);
    SetRoleShaderSources({});
  }

  ztext::BoxFontTextEngine engine_;
};

}  // namespace ztest
