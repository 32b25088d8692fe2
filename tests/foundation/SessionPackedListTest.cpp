// The packed snapshot of a list gives back every entry as it was (empty ones, NULs, characters
// beyond the basic plane, names that are not UTF-8, shared starts), packed at once or in two steps;
// a packing replaces what the buffer held before, and a list of one folder packs into far fewer
// bytes than its wide texts. A packing less some entries is owed until it is read, and then holds
// what is left.

#include "foundation/SessionPackedList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Lists with empty entries, NULs, characters beyond the basic plane, shared starts and ends
// (overlapping ones, ones that would split a surrogate pair) and long entries whose lengths take
// more than one byte.
std::vector<std::vector<std::u16string>> EdgeLists() {
  using namespace std::string_literals;
  return {
      {},
      {u""},
      {u"/music/a.flac", u"", u"/music/曲目.mp3", u"x\0y"s, u""},
      {u"one long name that does not fit in place", u"b"},
      {u"/music/album/01.flac", u"/music/album/02.flac", u"/music/album", u"/music/album/01.flac",
       u"aba", u"aba", u"abba", u"ab", u"/m/\U0001F3B5a", u"/m/\U0001F3B6b", u"x\U0001F3B5",
       u"y\U0001F7B5", std::u16string(300, u'z'), std::u16string(301, u'z')},
      // Names that are not UTF-8: each byte a lone U+DC80..U+DCFF.
      {u"/m/caf\xDCE9.flac", u"/m/caf\xDCE8.flac", u"/m/\xDCFF\xDCFE.flac", u"/m/cut\xDCE6\xDCAD",
       u"/m/cut\xDCE6\xDCAE", u"/m/\U0001F3B5\xDCE9", u"/m/\U0001F3B5\xDCEA"},
  };
}

TEST(SessionPackedListTest, UnpacksWhatWasPacked) {
  SessionPackedList packed;
  for (const auto& items : EdgeLists()) {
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

// Each list less the entries of a removal pattern, then less the same pattern again of what was
// left: only the count is known until the list is read, once read it is what packing the
// entries left gives, and flags that do not match the list give nothing.
TEST(SessionPackedListTest, AListLessFlaggedEntriesIsPackedWhenFirstRead) {
  struct Pattern {
    const char* name;
    bool (*removed)(size_t i, size_t n);
  };
  const Pattern patterns[] = {
      {"none", [](size_t, size_t) { return false; }},
      {"all", [](size_t, size_t) { return true; }},
      {"every other", [](size_t i, size_t) { return i % 2 == 0; }},
      {"the first", [](size_t i, size_t) { return i == 0; }},
      {"the last", [](size_t i, size_t n) { return i + 1 == n; }},
  };
  const auto without = [](const std::vector<std::u16string>& items, const Pattern& p,
                          std::vector<bool>& flags) {
    std::vector<std::u16string> left;
    flags.assign(items.size(), false);
    for (size_t i = 0; i < items.size(); ++i) {
      flags[i] = p.removed(i, items.size());
      if (!flags[i]) left.push_back(items[i]);
    }
    return left;
  };
  for (const auto& items : EdgeLists()) {
    for (const Pattern& p : patterns) {
      SCOPED_TRACE(testing::Message() << items.size() << " entries, " << p.name);
      auto whole = std::make_shared<SessionPackedList>();
      whole->Assign(items);
      std::vector<bool> flags;
      const std::vector<std::u16string> once = without(items, p, flags);
      const auto lessOnce = SessionPackedList::Without(whole, flags);
      ASSERT_TRUE(lessOnce);
      const std::vector<std::u16string> twice = without(once, p, flags);
      const auto lessTwice = SessionPackedList::Without(lessOnce, flags);
      ASSERT_TRUE(lessTwice);
      EXPECT_EQ(lessTwice->size(), twice.size());
      EXPECT_TRUE(lessOnce->Owed());
      EXPECT_EQ(lessTwice->Unpack(), twice);
      EXPECT_FALSE(lessTwice->Owed());
      EXPECT_FALSE(lessOnce->Owed());
      EXPECT_EQ(lessOnce->Unpack(), once);
      SessionPackedList packed;
      packed.Assign(twice);
      EXPECT_EQ(lessTwice->PackedBytes(), packed.PackedBytes());
    }
    EXPECT_FALSE(SessionPackedList::Without(std::make_shared<SessionPackedList>(),
                                            std::vector<bool>(items.size() + 1)));
  }
}

}  // namespace
