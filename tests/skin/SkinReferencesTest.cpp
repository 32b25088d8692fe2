/*
 * Checks how values from a skin become relative paths to shader and script files. Both functions
 * return an empty string for a value they refuse. Shaders must lie directly in the shader folder,
 * while scripts may sit in subfolders.
 */
#include "skin/SkinReferences.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SkinReferencesTest, ShaderValuesNormaliseInsideTheShaderFolder) {
  struct Case {
    std::string value;
    const char* ref;  // "" when refused
  };
  // Quotes, url() and a leading shader folder in any case are removed, and the file name keeps its
  // case.
  const Case cases[] = {
      {"url('glow')", "shader/glow.hlsl"},
      {"glow", "shader/glow.hlsl"},
      {"'glow.hlsl'", "shader/glow.hlsl"},
      {"\"glow\" ;", "shader/glow.hlsl"},
      {"shader/glow", "shader/glow.hlsl"},
      {"./shader/glow.hlsl", "shader/glow.hlsl"},
      {"SHADER\\Glow.HLSL", "shader/Glow.HLSL"},
      {"nothing", "shader/nothing.hlsl"},
      {"\xE5\x85\x89", "shader/\xE5\x85\x89.hlsl"},
      {"shader/sub/glow.hlsl", ""},
      {"../glow", ""},
      {"/glow", ""},
      {"\\glow", ""},
      {"C:\\glow", ""},
      {"glow.fx", ""},
      {"glow|x", ""},
      {"gl\tow", ""},
      {"url()", ""},
      {"./", ""},
      {"shader/", ""},
      {"NONE", ""},
      {"Off", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeShaderRef(c.value), c.ref) << c.value;
  // The length rule counts the value as written: 255 bytes pass, 256 fail.
  const std::string name250 = std::string(250, 'b');
  EXPECT_EQ(NormalizeShaderRef(name250 + ".hlsl"), "shader/" + name250 + ".hlsl");  // 255 bytes
  // The trailing space does not count against the limit: with it the value has 256 bytes and still
  // passes.
  EXPECT_EQ(NormalizeShaderRef(name250 + ".hlsl "), "shader/" + name250 + ".hlsl");
  EXPECT_EQ(NormalizeShaderRef("c" + name250 + ".hlsl"), "");  // 256 bytes
}

TEST(SkinReferencesTest, NoneValuesAndScriptPaths) {
  for (const char* none : {"", "none", "off", "false", "0"}) EXPECT_TRUE(IsCssNoneValue(none));
  // Expects trimmed lower-case text, so callers must prepare the value first.
  for (const char* other : {"NONE", "no", "nothing", " 0"}) EXPECT_FALSE(IsCssNoneValue(other));
  EXPECT_EQ(LowerAsciiMoved("NoNe\xC3\x84"), "none\xC3\x84");

  struct Case {
    const char* value;
    const char* ref;
  };
  // Leading slashes are dropped here, not refused, and ".." is refused even inside a longer name
  // such as "..b".
  const Case cases[] = {
      {"\\effects\\wave", "effects/wave.lua"},
      {"wave.LUA", "wave.LUA"},
      {"scripts/fx", "scripts/fx.lua"},
      {"//fx/ \t/", "fx.lua"},
      {"../wave", ""},
      {"a/..b", ""},
      {"c:wave", ""},
      {"///", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeLuaUiScriptRef(c.value), c.ref) << c.value;
}

}  // namespace
