// The packed snapshot of a list gives back every entry as it was, empty ones and NULs included,
// and a packing replaces what the buffer held before.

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
  };
  SessionPackedList packed;
  for (const auto& items : cases) {
    SCOPED_TRACE(items.size());
    packed.Assign(items);
    EXPECT_EQ(packed.size(), items.size());
    EXPECT_EQ(packed.Unpack(), items);
  }
}

}  // namespace
