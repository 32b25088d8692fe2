/*
 * Drives a PlayQueue through edits, navigation and source changes and checks that its parts keep
 * agreeing. The queue's fields are public, so the tests plant an index, a history or an error
 * text, make a call and see what it kept, moved or cleared. Two rules run through the cases: while
 * a shuffled queue has items, shuffleOrder holds each index once and shufflePos points at the
 * current one, and an edit keeps the index on the same item unless that item itself is removed.
 * History holds indexes, so edits that shift positions are expected to empty it, while Append
 * leaves it alone.
 */
#include "library/PlayQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "lib/text/Utf.h"

namespace {

// The number in each path is the item's first position, so Items(3) ends with "/m/2.flac". After
// an edit the path still tells where an item came from.
std::vector<std::u16string> Items(int n) {
  std::vector<std::u16string> items;
  for (int i = 0; i < n; ++i) items.push_back(u"/m/" + Utf8ToWide(std::to_string(i)) + u".flac");
  return items;
}

// Uses EXPECT because a GoogleTest ASSERT returns without a value and so does not compile in a
// function that returns one.
PlayQueue Queue(int n, int32_t index, PlayMode mode = PlayMode::Sequential) {
  PlayQueue q;
  EXPECT_TRUE(q.SetTemporaryList(Items(n), index, mode));
  return q;
}

// Sorts a copy and compares it with 0, 1, 2 and so on. The order {2, 0, 1} passes, while {0, 0, 2}
// fails at position 1. The size is asserted first, so an order that is too short cannot pass.
void ExpectPermutation(const PlayQueue& q) {
  std::vector<int32_t> sorted = q.shuffleOrder;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted.size(), q.items.size());
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], static_cast<int32_t>(i));
}

TEST(PlayQueue, NewQueueAndFailedEditsKeepTheirDefinedState) {
  PlayQueue q;
  EXPECT_EQ(q.index, -1);
  EXPECT_EQ(q.sourceName, u"临时列表");
  EXPECT_EQ(q.CurrentItem(), u"");

  q.mode = PlayMode::RepeatAll;
  // The source is set to Zip first, so that the refused call below has something to change.
  q.SetSourceZip(u"");
  EXPECT_FALSE(q.SetTemporaryList({}, 0, PlayMode::Shuffle));
  EXPECT_EQ(q.lastError, "error.queue.empty");
  EXPECT_EQ(q.mode, PlayMode::RepeatAll);  // unchanged
  // The refused SetTemporaryList has already turned the source from Zip to Temporary, although it
  // did not take the mode passed with it.
  EXPECT_EQ(q.sourceKind, PlaylistSource::Temporary);
  EXPECT_EQ(q.index, -1);

  q = Queue(3, 1);
  EXPECT_FALSE(q.ReplaceItems({}, 0));
  EXPECT_EQ(q.lastError, "error.queue.empty");
  EXPECT_EQ(q.items.size(), 3u);
  EXPECT_FALSE(q.Append({}));
  EXPECT_EQ(q.lastError, "error.queue.nothing_to_add");
  EXPECT_FALSE(q.InsertAt(0, {}));
  EXPECT_EQ(q.lastError, "error.queue.nothing_to_add");
  // For three items the valid positions are 0 to 2, so -1 and 3 are the nearest ones outside on
  // either side.
  for (int32_t bad : {-1, 3}) {
    EXPECT_FALSE(q.RemoveAt(bad));
    EXPECT_EQ(q.lastError, "error.queue.bad_index");
  }
  EXPECT_FALSE(q.MoveItems({}, 0));
  EXPECT_EQ(q.lastError, "error.queue.nothing_to_move");
  // One bad index refuses the whole move, even though 0 is valid, and no part of it is carried
  // out.
  EXPECT_FALSE(q.MoveItems({0, 3}, 0));
  EXPECT_EQ(q.lastError, "error.queue.bad_index");
  EXPECT_EQ(q.items, Items(3));
  EXPECT_EQ(q.index, 1);
}

TEST(PlayQueue, StartIndexOutsideTheListGivesTheFirstItem) {
  // Of four items, -1 and 4 lie outside and fall back to 0, while 2 is taken as given.
  // SetTemporaryList and ReplaceItems follow the same rule.
  for (int32_t start : {-1, 4, 2}) {
    PlayQueue q = Queue(4, start);
    EXPECT_EQ(q.index, start == 2 ? 2 : 0) << start;
    q.history = {1};
    ASSERT_TRUE(q.ReplaceItems(Items(4), start));
    EXPECT_EQ(q.index, start == 2 ? 2 : 0) << start;
    EXPECT_TRUE(q.history.empty());
  }
  PlayQueue shuffled = Queue(5, 3, PlayMode::Shuffle);
  ExpectPermutation(shuffled);
  // Whatever the order drawn, shufflePos must point at the place of the start item, here 3.
  // Otherwise the next step would go on from another item.
  EXPECT_EQ(shuffled.shuffleOrder[shuffled.shufflePos], 3);
}

TEST(PlayQueue, AppendAndInsertKeepTheCurrentItem) {
  // A fixed seed makes the shuffle orders drawn on this thread repeatable from run to run.
  PlayQueue::SeedShuffleGeneratorForThisThread(7);
  PlayQueue empty;
  empty.mode = PlayMode::Shuffle;
  // Appending to an empty shuffled queue has no current item to keep, so the queue starts at the
  // head of the new order and not at item 0.
  ASSERT_TRUE(empty.Append(Items(6)));
  ExpectPermutation(empty);
  EXPECT_EQ(empty.shufflePos, 0u);
  EXPECT_EQ(empty.index, empty.shuffleOrder.front());

  PlayQueue q = Queue(4, 2);
  q.history = {0, 1};
  ASSERT_TRUE(q.Append({u"/x.mp3"}));
  EXPECT_EQ(q.index, 2);
  EXPECT_EQ(q.history.size(), 2u);  // Append keeps the history

  // Position 3 lies behind the current index 2, so the index stays.
  ASSERT_TRUE(q.InsertAt(3, {u"/after.mp3"}));  // after the current item
  EXPECT_EQ(q.index, 2);
  ASSERT_TRUE(q.InsertAt(2, {u"/a.mp3", u"/b.mp3"}));  // at the current item
  // Two items were put in at the current position, so index 2 becomes 4 and still names the same
  // item.
  EXPECT_EQ(q.index, 4);
  EXPECT_EQ(q.CurrentItem(), u"/m/2.flac");
  // The history holds indexes, and an insert in the middle shifts the items they named, so it is
  // emptied.
  EXPECT_TRUE(q.history.empty());
  ASSERT_TRUE(q.InsertAt(99, {u"/end.mp3"}));  // clamped to the end
  EXPECT_EQ(q.items.back(), u"/end.mp3");

  // A batch given away with room for the list takes the list's entries behind it: the same list
  // and index as an insert that copies.
  PlayQueue copied = Queue(3, 1);
  PlayQueue moved = copied;
  const std::vector<std::u16string> batch = {u"/n1.mp3", u"/n2.mp3"};
  std::vector<std::u16string> roomy = batch;
  // Room for 2 + 3 = 5 entries lets the batch hold the whole new list without growing. Without
  // this reserve the test would not reach that case for certain.
  roomy.reserve(batch.size() + moved.items.size());
  ASSERT_TRUE(copied.InsertAt(0, batch));
  ASSERT_TRUE(moved.InsertAt(0, std::move(roomy)));
  EXPECT_EQ(moved.items, copied.items);
  // The batch of two goes in before the current item, so its index moves from 1 to 3.
  EXPECT_EQ(moved.index, 3);
  EXPECT_EQ(moved.CurrentItem(), u"/m/1.flac");
}

// The queue holds its locations compactly: every kind of location comes back from it exactly as
// it went in (empty, NULs, characters beyond the basic plane, surrogates without their partner, a
// very long path, CD, ZIP and stream entries), through each edit and the current and next item.
TEST(PlayQueue, EveryKindOfLocationComesBackUnchangedThroughTheEdits) {
  using namespace std::string_literals;
  // The s suffix is needed for the entry with a NUL inside: a plain literal converted to a string
  // would end at the NUL and drop the rest of the path.
  const std::vector<std::u16string> edge = {
      u"/m/曲目 \U0001F3B5.flac",
      u""s,
      u"/m/a\0b.mp3"s,
      u"/m/lone \xD800 high.mp3",
      u"/m/lone \xDFFF low.mp3",
      u"/m/" + std::u16string(100000, u'\u00E9') + u".flac",
      u"cd-audio://E/Track 01",
      u"zip-audio:///m/a.zip|曲 01.flac",
      u"https://radio.example/live?\U0001F600",
  };
  // Two plain items come before the nine edge cases, which makes eleven entries in the order the
  // queue should hold them.
  const std::vector<std::u16string> all = [&] {
    std::vector<std::u16string> items = Items(2);
    items.insert(items.end(), edge.begin(), edge.end());
    return items;
  }();
  PlayQueue q;
  ASSERT_TRUE(q.SetTemporaryList(Items(2), 0, PlayMode::Sequential));
  ASSERT_TRUE(q.InsertAt(2, edge));
  EXPECT_EQ(q.items.ToVector(), all);
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    // The index is written directly so that each entry becomes the current one without going
    // through navigation.
    q.index = static_cast<int32_t>(i);
    EXPECT_EQ(q.CurrentItem(), all[i]);
    int32_t next = -1;
    std::u16string nextPath;
    // In sequential mode the last entry has nothing after it, so PeekNext returns false there and
    // no path is compared.
    if (q.PeekNext(next, nextPath)) {
      EXPECT_EQ(nextPath, all[static_cast<size_t>(next)]);
    }
  }
  // Reversed by moves, then the list's first entry removed and one appended.
  for (int32_t i = 1; i < static_cast<int32_t>(all.size()); ++i) ASSERT_TRUE(q.MoveItems({i}, 0));
  // Each move brings entry i to the front: a b c becomes b a c and then c b a. Once the last entry
  // has moved, the list reads backwards.
  std::vector<std::u16string> expected(all.rbegin(), all.rend());
  EXPECT_EQ(q.items.ToVector(), expected);
  ASSERT_TRUE(q.RemoveAt(0));
  expected.erase(expected.begin());
  ASSERT_TRUE(q.Append({edge[3]}));
  expected.push_back(edge[3]);
  EXPECT_EQ(q.items.ToVector(), expected);
  // RemoveIf is given each entry as it is.
  std::vector<std::u16string> seen;
  EXPECT_EQ(q.RemoveIf([&](const std::u16string& item) {
    seen.push_back(item);
    return item == edge[4];
  }),
            1u);
  // RemoveIf must have offered the entries once each and in order, the one it removes included.
  // The comparison therefore comes before that entry is erased from the expected list.
  EXPECT_EQ(seen, expected);
  expected.erase(std::find(expected.begin(), expected.end(), edge[4]));
  EXPECT_EQ(q.items.ToVector(), expected);
}

TEST(PlayQueue, RemoveAtMovesTheCurrentIndex) {
  struct Case {
    int n;
    int32_t index;
    int32_t remove;
    int32_t expected;
  };
  const Case kCases[] = {
      {5, 4, 4, 3},   // the current last item: the new last becomes current
      {5, 2, 2, 2},   // the current item: the following one becomes current
      {5, 3, 1, 2},   // an item before the current one
      {5, 1, 3, 1},   // an item after it
      {1, 0, 0, -1},  // the only item
  };
  for (const Case& c : kCases) {
    PlayQueue q = Queue(c.n, c.index, PlayMode::Shuffle);
    // A planted entry shows that the removal empties the history, since its indexes may no longer
    // name the same items.
    q.history = {0};
    ASSERT_TRUE(q.RemoveAt(c.remove));
    EXPECT_EQ(q.index, c.expected) << c.n << " " << c.remove;
    EXPECT_TRUE(q.history.empty());
    if (c.expected >= 0) {
      ExpectPermutation(q);
      // The shuffle order is still a full permutation after the removal, and its current place
      // follows the new index.
      EXPECT_EQ(q.shuffleOrder[q.shufflePos], c.expected);
    } else {
      EXPECT_TRUE(q.items.empty());
      EXPECT_TRUE(q.shuffleOrder.empty());
    }
  }
}

TEST(PlayQueue, RemoveIfMovesTheCurrentIndexAsOneRemoveAtPerItem) {
  struct Case {
    int n;
    int32_t index;
    std::set<int> removed;
  };
  // The scattered case traced: of eight items 1, 3 and 6 stay. The current item 5 goes, so the
  // next one left, item 6, becomes current, and it now stands at index 2.
  const Case kCases[] = {
      {6, 2, {2, 3}},           // the current item and the next: the one after them
      {6, 4, {4, 5}},           // the current item and all after it: the new last
      {6, 3, {0, 1, 5}},        // items on both sides
      {6, 0, {}},               // nothing picked
      {3, 1, {0, 1, 2}},        // every item
      {8, 5, {0, 2, 4, 5, 7}},  // scattered
  };
  for (const Case& c : kCases) {
    PlayQueue one = Queue(c.n, c.index, PlayMode::Shuffle);
    PlayQueue many = Queue(c.n, c.index, PlayMode::Shuffle);
    one.history = many.history = {0};
    // RemoveIf passes the item and not its position, so the position is found by comparing with
    // the paths that Items makes.
    const auto picked = [&](const std::u16string& item) {
      for (int r : c.removed)
        if (item == Items(c.n)[static_cast<size_t>(r)]) return true;
      return false;
    };
    EXPECT_EQ(many.RemoveIf(picked), c.removed.size());
    // Positions are removed from the highest down, so that a removal does not shift those still to
    // come.
    for (auto r = c.removed.rbegin(); r != c.removed.rend(); ++r) ASSERT_TRUE(one.RemoveAt(*r));
    EXPECT_EQ(many.items, one.items) << c.n << " " << c.index;
    EXPECT_EQ(many.index, one.index) << c.n << " " << c.index;
    // The history is emptied exactly when something was removed. The case that picks nothing keeps
    // its single entry.
    EXPECT_EQ(many.history.empty(), !c.removed.empty());
    if (many.index >= 0) {
      ExpectPermutation(many);
      EXPECT_EQ(many.shuffleOrder[many.shufflePos], many.index);
    } else {
      EXPECT_TRUE(many.shuffleOrder.empty());
    }
  }
}

TEST(PlayQueue, MoveItemsReordersAndFollowsTheCurrentItem) {
  PlayQueue q = Queue(6, 0);
  // The indexes may come unsorted and repeated: {3, 2, 3} moves items 2 and 3, in list order, to
  // the front. The current item 0 ends up behind them at index 2.
  ASSERT_TRUE(q.MoveItems({3, 2, 3}, 0));
  const std::vector<std::u16string> all = Items(6);
  EXPECT_EQ(q.items, (std::vector<std::u16string>{all[2], all[3], all[0], all[1], all[4], all[5]}));
  EXPECT_EQ(q.index, 2);

  // Moving the current item itself, to the end.
  q = Queue(6, 1);
  // The target counts positions in the list before the move, so 6 means behind the last of six
  // items. Item 1 then lands at index 5.
  ASSERT_TRUE(q.MoveItems({1}, 6));
  EXPECT_EQ(q.items.back(), all[1]);
  EXPECT_EQ(q.index, 5);

  // A run dropped where it already is changes nothing, history included.
  for (int32_t target : {3, 4}) {
    // Item 3 dropped before itself (target 3) or before its follower (target 4) stays in place.
    q = Queue(6, 3);
    q.history = {1, 2};
    ASSERT_TRUE(q.MoveItems({3}, target));
    EXPECT_EQ(q.items, all);
    EXPECT_EQ(q.index, 3);
    EXPECT_EQ(q.history, (std::vector<int32_t>{1, 2}));
  }

  PlayQueue one = Queue(1, 0);
  // With a single item the call succeeds although index 5 does not exist, whereas the three-item
  // queue above refuses a bad index.
  EXPECT_TRUE(one.MoveItems({5}, 0));  // nothing to reorder
}

TEST(PlayQueue, NavigationFollowsThePlayMode) {
  struct Case {
    PlayMode mode;
    int32_t index;
    bool advanceOk;
    int32_t afterAdvance;
    bool nextOk;
    int32_t afterNext;
    int32_t peek;  // -1: none
  };
  // The two RepeatOne rows differ by the step taken: the end of a track stays on the same item,
  // while Next moves on and stops at the last one. A mode value outside the enumerators stops at
  // the end like Sequential.
  const Case kCases[] = {
      {PlayMode::Sequential, 1, true, 2, true, 2, 2},
      {PlayMode::Sequential, 2, false, 2, false, 2, -1},
      {PlayMode::RepeatOne, 2, true, 2, false, 2, 2},
      {PlayMode::RepeatOne, 0, true, 0, true, 1, 0},
      {PlayMode::RepeatAll, 2, true, 0, true, 0, 0},
      {static_cast<PlayMode>(9), 2, false, 2, false, 2, -1},
  };
  for (const Case& c : kCases) {
    PlayQueue q = Queue(3, c.index, c.mode);
    // The outputs start with 7 and "x" to show that a refused peek resets them to -1 and an empty
    // path.
    int32_t peekIndex = 7;
    std::u16string peekPath = u"x";
    EXPECT_EQ(q.PeekNext(peekIndex, peekPath), c.peek >= 0);
    EXPECT_EQ(peekIndex, c.peek);
    EXPECT_EQ(peekPath, c.peek >= 0 ? q.items[c.peek] : u"");
    EXPECT_EQ(q.AdvanceAtTrackEnd(), c.advanceOk);
    EXPECT_EQ(q.index, c.afterAdvance);
    // AdvanceAtTrackEnd may have moved the index, so it is put back to let Next start from the
    // same place.
    q.index = c.index;
    EXPECT_EQ(q.Next(), c.nextOk);
    EXPECT_EQ(q.index, c.afterNext);
  }
  PlayQueue empty;
  EXPECT_FALSE(empty.Next());
  EXPECT_FALSE(empty.AdvanceAtTrackEnd());
  EXPECT_EQ(empty.NextShuffleIndex(), -1);
}

TEST(PlayQueue, ShufflePassesVisitEveryItemAndNeverRepeatAcrossPasses) {
  PlayQueue::SeedShuffleGeneratorForThisThread(12345);
  // With one item the rule against repeating across passes cannot hold, so both ways of stepping
  // stay on item 0 and still succeed.
  PlayQueue single = Queue(1, 0, PlayMode::Shuffle);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(single.AdvanceAtTrackEnd());
    EXPECT_EQ(single.index, 0);
    EXPECT_TRUE(single.Next());
    EXPECT_EQ(single.index, 0);
  }

  for (int n : {2, 3, 7}) {
    PlayQueue q = Queue(n, 0, PlayMode::Shuffle);
    int32_t previous = q.index;
    std::set<int32_t> pass;
    int passes = 0;
    for (int step = 0; step < n * 40; ++step) {
      int32_t peek = -1;
      std::u16string path;
      const bool peeked = q.PeekNext(peek, path);
      ASSERT_TRUE(q.AdvanceAtTrackEnd());
      if (peeked) {
        EXPECT_EQ(q.index, peek);
      } else {
        // The order of the next pass does not exist until the current one ends, so a failed peek
        // is allowed only when the advance has just begun a new pass.
        EXPECT_EQ(q.shufflePos, 0u);  // only the end of a pass has nothing to peek at
      }
      if (q.shufflePos == 0) {
        // The first pass is not measured, because the set never received the starting item. With n
        // = 3 it holds at most two entries then.
        if (passes++ > 0) {
          EXPECT_EQ(pass.size(), static_cast<size_t>(n)) << "n=" << n;
        }
        pass.clear();
        // A new pass must not open with the item that closed the last one. For two items this
        // leaves a single possible order each time.
        EXPECT_NE(q.index, previous) << "n=" << n;
        ExpectPermutation(q);
      }
      pass.insert(q.index);
      previous = q.index;
    }
    EXPECT_GT(passes, 30);
  }
}

TEST(PlayQueue, HistoryKeepsTheLast256DistinctSteps) {
  PlayQueue q = Queue(3, 0, PlayMode::Shuffle);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(q.Next());
  EXPECT_EQ(q.history.size(), PlayQueue::kMaxHistory);
  for (size_t i = 1; i < q.history.size(); ++i) EXPECT_NE(q.history[i], q.history[i - 1]);

  q.history.assign(256, 0);
  // The entries alternate 0 and 1, so no neighbours are equal. The last is 1 and the current index
  // is 2, so the next push is not dropped as a repeat and has to push out the oldest entry.
  for (int32_t i = 0; i < 256; ++i) q.history[static_cast<size_t>(i)] = i % 2;
  q.index = 2;
  const int32_t second = q.history[1];
  ASSERT_TRUE(q.Next());  // the 257th push drops the oldest
  EXPECT_EQ(q.history.size(), 256u);
  EXPECT_EQ(q.history.front(), second);
  EXPECT_EQ(q.history.back(), 2);

  q.history = {1};
  q.index = 1;
  ASSERT_TRUE(q.Next());  // the same index twice in a row is stored once
  EXPECT_EQ(q.history, (std::vector<int32_t>{1}));
}

TEST(PlayQueue, SourceSettersUseTheKindsDefaultNames) {
  struct Case {
    // The setters take different arguments. Lambdas without captures convert to one plain function
    // pointer type, which lets a single table drive them.
    void (*set)(PlayQueue&, const std::u16string&);
    PlaylistSource kind;
    std::u16string defaultName;
  };
  const Case kCases[] = {
      {[](PlayQueue& q, const std::u16string& n) { q.SetSourceTemporary(n); },
       PlaylistSource::Temporary, u"临时列表"},
      {[](PlayQueue& q, const std::u16string& n) { q.SetSourceSavedPlaylist("pl_1", n); },
       PlaylistSource::Saved, u"未命名歌单"},
      {[](PlayQueue& q, const std::u16string& n) { q.SetSourceLibrary(n); },
       PlaylistSource::Category, u""},
      {[](PlayQueue& q, const std::u16string& n) { q.SetSourceAudioCd(n); }, PlaylistSource::Cd,
       u"Audio CD"},
      {[](PlayQueue& q, const std::u16string& n) { q.SetSourceZip(n); }, PlaylistSource::Zip,
       u"zip"},
      {[](PlayQueue& q, const std::u16string& n) { q.SetSourceRadioUrls(n); }, PlaylistSource::Url,
       u"电台URL列表"},
  };
  for (const Case& c : kCases) {
    PlayQueue q = Queue(2, 1);
    // An old id and an old error are planted: every setter replaces the id, with an empty one
    // except for a saved playlist, but none touches lastError or the index.
    q.sourceId = "old";
    q.lastError = "kept";
    c.set(q, u"");
    EXPECT_EQ(q.sourceKind, c.kind);
    EXPECT_EQ(q.sourceName, c.defaultName);
    EXPECT_EQ(q.sourceId, c.kind == PlaylistSource::Saved ? "pl_1" : "");
    EXPECT_EQ(q.lastError, "kept");
    EXPECT_EQ(q.index, 1);
    c.set(q, u"Mine");
    EXPECT_EQ(q.sourceName, u"Mine");
  }
  EXPECT_STREQ(PlaylistSourceName(static_cast<PlaylistSource>(6)), "Unknown");
}

}  // namespace
