// The one numbering of private messages, timers and commands: nothing used twice.

#include "foundation/AppMessages.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(AppMessages, PrivateMessageNumbersAreUniqueAndMatchTheirOffsets) {
  std::set<uint32_t> seen;
  for (uint32_t m : kAppMessages) {
    EXPECT_TRUE(seen.insert(m).second) << m;
    EXPECT_GE(m, kWmApp + 40);
    EXPECT_LE(m, kWmApp + 97);
  }
  // With session's WM_APP_INSTANCE_HANDOFF and WM_APP_STARTUP_NOTES, WM_APP_ZIP_PROBE_DONE, the
  // skip walk's WM_APP_SKIP_WALK_ON and the track properties' WM_APP_FOLDER_NOT_SHOWN.
  EXPECT_EQ(seen.size(), 37u);
  EXPECT_EQ(WM_APP_SKIN_CATALOG_DONE, 0x8061u);
  EXPECT_EQ(WM_APP_DISPLAY_CHANGED, 0x8047u);
}

TEST(AppMessages, FourLetterTimersSpellTheirNamesAndAcceleratorsMapToCommands) {
  EXPECT_EQ(TIMER_FRAME_PACER, (uint64_t{'F'} << 24) | ('W' << 16) | ('D' << 8) | 'G');
  EXPECT_EQ(TIMER_DOCK_DETACH_TIP, (uint64_t{'D'} << 24) | ('T' << 16) | ('I' << 8) | 'P');
  std::set<std::pair<uint32_t, uint32_t>> keys;
  for (const zwin::Accelerator& a : kAppAccelerators) {
    EXPECT_TRUE(keys.insert({a.virtualKey, a.modifiers}).second);
    EXPECT_GE(a.command, 40001u);
  }
  EXPECT_EQ(keys.size(), 11u);
  struct Range {
    CommandRange range;
    uint32_t last;
  };
  const Range kRanges[] = {{kCmdSkinRange, 40399},      {kCmdEqPresetRange, 40520},
                           {kCmdDspScriptRange, 40663}, {kCmdUiScriptRange, 40731},
                           {kCmdKsDeviceRange, 40863},  {kCmdSavedPlaylistRange, 41165}};
  for (const Range& r : kRanges) {
    EXPECT_TRUE(r.range.Contains(r.last));
    EXPECT_FALSE(r.range.Contains(r.last + 1));
    EXPECT_FALSE(r.range.Contains(r.range.first - 1));
  }
}

}  // namespace
