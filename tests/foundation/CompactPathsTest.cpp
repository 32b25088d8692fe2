// The compact list gives back every entry exactly as it went in (empty ones, NULs, characters
// beyond the basic plane, surrogates without their partner, entries longer than a block, CD, ZIP
// and stream entries) through its edits, copies and the rebuild after removals; its bytes are the
// entries' UTF-8, and a list of a folder's paths takes far fewer bytes than its wide texts.

#include "foundation/CompactPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lib/text/Utf.h"

namespace {

using namespace std::string_literals;

std::vector<std::u16string> EdgePaths() {
  return {
      u"",
      u"/music/a.flac",
      u"x\0y"s,
      u"/m/曲目 Überlänge.mp3",
      u"/m/\U0001F3B5\U0001F3B6.flac",                 // surrogate pairs
      u"/m/a\xD800.flac",                              // a high surrogate alone
      u"/m/a\xDC00.flac",                              // a low surrogate alone
      u"\xDBFF"s,                                       // alone at the end
      u"\xDC00\xD800"s,                                 // the pair's halves in the wrong order
      std::u16string(400000, u'語'),                    // longer than a block
      u"cd-audio://E/Track 01",
      u"zip-audio://C:\\a b.zip|dir/曲 01.flac",
      u"http://radio.example:8000/stream?x=1&y=\U0001F600",
      u"\x7F\x80\u07FF\u0800\uFFFF",                   // the ends of each UTF-8 length
  };
}

TEST(CompactPathsTest, EntriesComeBackUnchanged) {
  const std::vector<std::u16string> paths = EdgePaths();
  CompactPaths list;
  for (const std::u16string& p : paths) list.push_back(p);
  ASSERT_EQ(list.size(), paths.size());
  std::u16string into = u"left over";
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i], paths[i]);
    list.CopyInto(i, into);
    EXPECT_EQ(into, paths[i]);
    EXPECT_TRUE(list.Equals(i, paths[i]));
    EXPECT_FALSE(list.Equals(i, paths[i] + u"x"));
  }
  EXPECT_EQ(list.ToVector(), paths);
  EXPECT_EQ(std::vector<std::u16string>(list.begin(), list.end()), paths);
  EXPECT_TRUE(list == paths);
  EXPECT_EQ(CompactPaths(paths), list);
  // Text of no lone surrogate is stored as its UTF-8.
  EXPECT_EQ(list.Utf8(3), WideToUtf8(paths[3]));
  EXPECT_EQ(list.Utf8(4), WideToUtf8(paths[4]));
}

TEST(CompactPathsTest, EditsKeepEveryOtherEntry) {
  // The entry longer than a block is copied in every case: shorter here.
  std::vector<std::u16string> paths = EdgePaths();
  for (std::u16string& p : paths) p.resize(std::min<size_t>(p.size(), 1000));
  const auto removed = [&](size_t at) {
    std::vector<std::u16string> out = paths;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
  };
  for (size_t at = 0; at <= paths.size(); ++at) {
    SCOPED_TRACE(at);
    // A batch inserted at each place, encoded there or taken over as a compact list.
    const std::vector<std::u16string> batch = {u"/b/\U0001F3B5", u"", u"/b/\xD801"};
    std::vector<std::u16string> expected = paths;
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), batch.begin(),
                    batch.end());
    CompactPaths wide(paths);
    wide.Insert(at, batch);
    EXPECT_EQ(wide.ToVector(), expected);
    CompactPaths taken(paths);
    taken.Insert(at, CompactPaths(batch));
    EXPECT_EQ(taken.ToVector(), expected);
    if (at == paths.size()) continue;
    CompactPaths erased(paths);
    erased.Erase(at);
    EXPECT_EQ(erased.ToVector(), removed(at));
    std::vector<bool> keep(paths.size(), true);
    keep[at] = false;
    CompactPaths marked(paths);
    marked.KeepMarked(keep);
    EXPECT_EQ(marked.ToVector(), removed(at));
    CompactPaths set(paths);
    set.Set(at, u"/set/\U0001F3B5");
    std::vector<std::u16string> replaced = paths;
    replaced[at] = u"/set/\U0001F3B5";
    EXPECT_EQ(set.ToVector(), replaced);
  }
  std::vector<size_t> order(paths.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  CompactPaths reversed(paths);
  reversed.Reorder(order);
  std::vector<std::u16string> expected(paths.rbegin(), paths.rend());
  EXPECT_EQ(reversed.ToVector(), expected);
  // An insert into an empty list, a copy, a move.
  CompactPaths empty;
  empty.Insert(0, CompactPaths(paths));
  EXPECT_EQ(empty.ToVector(), paths);
  CompactPaths copy = empty;
  const CompactPaths moved = std::move(empty);
  EXPECT_EQ(copy, moved);
  EXPECT_TRUE(empty.empty());
  copy.clear();
  EXPECT_TRUE(copy.empty());
}

TEST(CompactPathsTest, RemovalsGiveTheirBytesBackAndEveryChangeChangesTheStamp) {
  CompactPaths list;
  std::vector<std::u16string> kept;
  for (int i = 0; i < 100000; ++i) {
    const std::u16string path = u"/music/album " + Utf8ToWide(std::to_string(i)) + u"/曲.flac";
    list.push_back(path);
    if (i % 10 == 0) kept.push_back(path);
  }
  const size_t full = list.BlockBytes();
  // A folder's paths: far fewer bytes than their wide texts would take.
  EXPECT_LT(full + 8 * list.size(), list.size() * (sizeof(std::u16string) + 48));
  std::vector<bool> keep(list.size());
  for (size_t i = 0; i < keep.size(); ++i) keep[i] = i % 10 == 0;
  uint64_t stamp = list.Stamp();
  list.KeepMarked(keep);
  EXPECT_NE(list.Stamp(), stamp);
  EXPECT_EQ(list.ToVector(), kept);
  EXPECT_LT(list.BlockBytes(), full / 5);
  const std::vector<std::function<void(CompactPaths&)>> changes = {
      [](CompactPaths& l) { l.push_back(u"a"); },
      [](CompactPaths& l) { l.Erase(0); },
      [](CompactPaths& l) { l.Set(0, u"b"); },
      [](CompactPaths& l) { l.Insert(1, std::vector<std::u16string>{u"c"}); },
      [](CompactPaths& l) { l.Reorder({1, 0, 2}); },
      [](CompactPaths& l) { l = CompactPaths{u"d", u"e", u"f"}; },
      [](CompactPaths& l) { l.clear(); },
  };
  CompactPaths small{u"x", u"y", u"z"};
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    stamp = small.Stamp();
    changes[i](small);
    EXPECT_NE(small.Stamp(), stamp);
  }
  EXPECT_NE(CompactPaths().Stamp(), CompactPaths().Stamp());
}

// The rebuild after removals moves the live entries down inside the blocks the list holds, in
// the order they are stored: every edge entry (the one longer than a block among them) comes back
// whether the list's order is the stored one or not, and the list takes edits after it.
TEST(CompactPathsTest, TheRebuildKeepsEveryEntryInAnyStoredOrder) {
  const std::vector<std::u16string> edges = EdgePaths();
  std::vector<std::u16string> filler;
  for (int i = 0; i < 300000; ++i)
    filler.push_back(u"/m/f" + Utf8ToWide(std::to_string(i)) + u"/🎵.flac");
  // The edge entries spread through the filler.
  const auto built = [&] {
    std::vector<std::u16string> all;
    for (size_t i = 0; i < filler.size(); ++i) {
      if (i % 10000 == 0 && i / 10000 < edges.size()) all.push_back(edges[i / 10000]);
      all.push_back(filler[i]);
    }
    return all;
  };
  struct Case {
    const char* name;
    std::function<void(CompactPaths&, std::vector<std::u16string>&)> arrange;
  };
  const std::vector<Case> cases = {
      {"stored order", [](CompactPaths&, std::vector<std::u16string>&) {}},
      {"reversed",
       [](CompactPaths& list, std::vector<std::u16string>& expected) {
         std::vector<size_t> order(list.size());
         for (size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
         list.Reorder(order);
         std::reverse(expected.begin(), expected.end());
       }},
      {"a batch inserted in the middle",
       [&edges](CompactPaths& list, std::vector<std::u16string>& expected) {
         const size_t at = list.size() / 2;
         list.Insert(at, CompactPaths(edges));
         expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), edges.begin(),
                         edges.end());
       }},
      {"entries set anew",
       [&edges](CompactPaths& list, std::vector<std::u16string>& expected) {
         for (size_t i = 0; i < edges.size(); ++i) {
           const size_t at = i * 9973 % list.size();
           list.Set(at, edges[edges.size() - 1 - i]);
           expected[at] = edges[edges.size() - 1 - i];
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::u16string> expected = built();
    CompactPaths list(expected);
    c.arrange(list, expected);
    ASSERT_EQ(list.ToVector(), expected);
    // Most of the filler goes; the edge entries stay.
    std::vector<bool> keep(list.size());
    std::vector<std::u16string> kept;
    for (size_t i = 0; i < keep.size(); ++i) {
      keep[i] = i % 10 == 0 || expected[i].find(u"/m/f") != 0;
      if (keep[i]) kept.push_back(expected[i]);
    }
    const size_t full = list.BlockBytes();
    list.KeepMarked(keep);
    EXPECT_LT(list.BlockBytes(), full / 2);
    EXPECT_EQ(list.ToVector(), kept);
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_TRUE(list.Equals(i, kept[i])) << i;
    list.push_back(u"/after/\xD800");
    list.Erase(0);
    kept.push_back(u"/after/\xD800");
    kept.erase(kept.begin());
    EXPECT_EQ(list.ToVector(), kept);
  }
}

TEST(CompactPathsTest, AViewReadsEitherKindOfList) {
  const std::vector<std::u16string> paths = EdgePaths();
  const CompactPaths compact(paths);
  for (const PathsView view : {PathsView(paths), PathsView(compact)}) {
    ASSERT_EQ(view.size(), paths.size());
    EXPECT_EQ(view.ToVector(), paths);
    std::u16string into;
    for (size_t i = 0; i < paths.size(); ++i) {
      view.CopyInto(i, into);
      EXPECT_EQ(into, paths[i]);
      EXPECT_EQ(view[i], paths[i]);
    }
  }
}

}  // namespace
