// The packed snapshot of a list gives back every entry as it was (empty ones, NULs, characters
// beyond the basic plane, shared starts), packed at once or in two steps; a packing replaces what
// the buffer held before, and a list of one folder packs into far fewer bytes than its wide texts.

#include "foundation/SessionPackedList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SessionPackedListTest, UnpacksWhatWasPacked) {
  using namespace std::string_literals;
  const std::vector<std::vector<std::u16string>> cases = {
      {},
      {u""},
      {u"/music/a.flac", u"", u"/music/曲目.mp3", u"x\0y"s, u""},
      {u"one long name that does not fit in place", u"b"},
      // Shared starts and ends (overlapping ones, ones that would split a surrogate pair), and
      // long entries whose lengths take more than one byte.
      {u"/music/album/01.flac", u"/music/album/02.flac", u"/music/album", u"/music/album/01.flac",
       u"aba", u"aba", u"abba", u"ab", u"/m/\U0001F3B5a", u"/m/\U0001F3B6b", u"x\U0001F3B5",
       u"y\U0001F7B5", std::u16string(300, u'z'), std::u16string(301, u'z')},
  };
  SessionPackedList packed;
  for (const auto& items : cases) {
    SCOPED_TRACE(items.size());
    packed.Assign(items);
    EXPECT_EQ(packed.size(), items.size());
    EXPECT_EQ(packed.Unpack(), items);
    // The same list packed in two steps, split at every entry.
    for (size_t split = 0; split <= items.size(); ++split) {
      SCOPED_TRACE(split);
      SessionPackedList twoSteps;
      twoSteps.Assign(std::vector<std::u16string>(
          items.begin(), items.begin() + static_cast<std::ptrdiff_t>(split)));
      twoSteps.AppendFrom(items, split);
      EXPECT_EQ(twoSteps.size(), items.size());
      EXPECT_EQ(twoSteps.Unpack(), items);
    }
  }
}

TEST(SessionPackedListTest, EntriesOfOneFolderShareTheirStart) {
  std::vector<std::u16string> items;
  size_t wideBytes = 0;
  for (int i = 0; i < 1000; ++i) {
    items.push_back(u"/home/user/Music/Some Artist/Some Album/" +
                    std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u".mp3");
    wideBytes += items.back().size() * sizeof(char16_t);
  }
  SessionPackedList packed;
  packed.Assign(items);
  EXPECT_EQ(packed.Unpack(), items);
  EXPECT_LT(packed.PackedBytes() * 10, wideBytes);
}

}  // namespace
