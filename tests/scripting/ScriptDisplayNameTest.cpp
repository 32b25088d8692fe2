/*
 * Checks how a script's chunk name becomes a display name: folders, one extension and outer blanks
 * go, inner blanks turn into underscores, and "script" stands in when no usable name is left.
 */
#include "scripting/ScriptDisplayName.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptDisplayNameTest, NamesAreTheFileStemWithBlanksReplaced) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"@effects/my fire .lua", "my_fire"},
      {"@C:\\skins\\glow.LUA", "glow"},
      {"@..lua", "script"},
      {" \t@rain.Lua", "rain"},
      {"@a.lua.lua", "a.lua"},
      {"", "script"},
      {"@dir/", "script"},
      {"@wave.lUa", "wave.lUa"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptDisplayName(c.text), c.name) << c.text;
}

}  // namespace
