// The queue pane: inserting tracks (moving those already queued), dragging an entry, sorting the
// whole queue from its footer menu, and scrolling the playing entry into view.

#include "browser/QueuePane.h"

#include <gtest/gtest.h>

#include "browser/BrowserFixture.h"
#include "foundation/Localization.h"
#include "platform/window/Menu.h"
#include "windows/ListPaneState.h"

namespace browsertest {
namespace {

class QueuePaneTest : public BrowserTest {
 protected:
  QueuePaneTest() : pane_(browser_, host_) {}

  // The temporary list A..E (or as given) plays, shown in the track list, entry current.
  void PlayLetters(const char* letters, int32_t current) {
    std::vector<const char*> names;
    static const char* kNames[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    for (const char* c = letters; *c; ++c) names.push_back(kNames[*c - 'A']);
    PathList items;
    for (const char* n : names) items.push_back(Paths({n})[0]);
    PlayTemporary(items, current);
    browser_.Browse().kind = PlaylistSource::Temporary;
    browser_.SetBrowseList(items);
  }
  PathList Letters(std::initializer_list<const char*> names) { return Paths(names); }

  QueuePane pane_;
};

// An empty queue pane says so in its own words, not the track list's.
TEST_F(QueuePaneTest, AnEmptyQueueHasItsOwnText) {
  ASSERT_EQ(pane_.TrackCount(), 0);
  ASSERT_TRUE(pane_.QueueEmpty());
  ListPaneModel trackList;
  EXPECT_EQ(pane_.EmptyText(), std::u16string(Localize("playlist.queue.empty")));
  EXPECT_NE(pane_.EmptyText(), trackList.EmptyText());
}

TEST_F(QueuePaneTest, InsertedTracksLeaveTheirOldPlacesAndTheCurrentEntryFollows) {
  PlayLetters("ABCDE", 2);
  // Play next (after C): B and E.
  ASSERT_TRUE(pane_.InsertTracksIntoQueue(Letters({"B", "E"}), 3));
  EXPECT_EQ(queue_.items, Letters({"A", "C", "B", "E", "D"}));
  EXPECT_EQ(queue_.index, 1);
  EXPECT_EQ(browser_.Browse().rows, queue_.items);  // the shown list is the playing list
  EXPECT_EQ(lists_.temporary.items, queue_.items);
  // The same again changes nothing and succeeds.
  ASSERT_TRUE(pane_.InsertTracksIntoQueue(Letters({"B", "E"}), 2));
  EXPECT_EQ(queue_.items, Letters({"A", "C", "B", "E", "D"}));
  // Appended, a queued track moves to the end.
  ASSERT_TRUE(pane_.InsertTracksIntoQueue(Letters({"A"}), 5));
  EXPECT_EQ(queue_.items, Letters({"C", "B", "E", "D", "A"}));
  EXPECT_EQ(queue_.index, 0);
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_FALSE(pane_.InsertTracksIntoQueue({u""}, 0));
}

TEST_F(QueuePaneTest, TheTrackMenuInsertsTheSelectedRows) {
  PlayLetters("ABCDE", 0);
  browser_.Browse().selectedRows = {3, 4};
  ASSERT_TRUE(pane_.HandleQueueInsertCommand(QueuePane::kInsertNextCommand, -1));
  EXPECT_EQ(queue_.items, Letters({"A", "D", "E", "B", "C"}));
  browser_.Browse().selectedRows = {1};
  ASSERT_TRUE(pane_.HandleQueueInsertCommand(QueuePane::kAppendCommand, -1));
  EXPECT_EQ(queue_.items.back(), Letters({"D"})[0]);
  EXPECT_FALSE(pane_.HandleQueueInsertCommand(40262, -1));
  browser_.Browse().kind = PlaylistSource::Cd;
  EXPECT_FALSE(pane_.HandleQueueInsertCommand(QueuePane::kAppendCommand, -1));
}

TEST_F(QueuePaneTest, TrackRowsDroppedOnThePaneEnterTheQueueAtTheMark) {
  PlayLetters("ABCDE", 0);
  browser_.Browse().selectedRows = {3, 4};
  pane_.DropTracksIntoQueue(4, 1);  // a selected row drags the whole selection
  EXPECT_EQ(queue_.items, Letters({"A", "D", "E", "B", "C"}));
  EXPECT_EQ(queue_.index, 0);
  pane_.DropTracksIntoQueue(-1, 0);
  EXPECT_EQ(queue_.items, Letters({"A", "D", "E", "B", "C"}));
}

TEST_F(QueuePaneTest, ADraggedEntryLandsBeforeTheInsertionRowAndIsSelected) {
  PlayLetters("ABCDEF", 0);
  EXPECT_FALSE(pane_.MoveQueueEntry(2, 3));  // between itself and the next: nothing
  EXPECT_FALSE(pane_.MoveQueueEntry(2, 2));
  ASSERT_TRUE(pane_.MoveQueueEntry(2, 5));
  EXPECT_EQ(queue_.items, Letters({"A", "B", "D", "E", "C", "F"}));
  EXPECT_EQ(pane_.SelectedRow(), 4);
  EXPECT_TRUE(pane_.IsTrackSelected(4));
  EXPECT_EQ(browser_.Browse().rows, queue_.items);
}

TEST_F(QueuePaneTest, TheSortMenuSortsTheWholeQueueAndKeepsThePlayingEntry) {
  PlayLetters("A", 0);
  zwin::Menu none;
  EXPECT_FALSE(pane_.AppendQueueSortMenuItems(none));
  PlayLetters("CAB", 0);
  browser_.RestoreTrackSort(kBrowseSortDuration, true);
  zwin::Menu menu;
  ASSERT_TRUE(pane_.AppendQueueSortMenuItems(menu));
  ASSERT_EQ(menu.items.size(), 9u);
  EXPECT_EQ(menu.Find(40073)->text, Localize("menu.sort_duration_asc"));
  EXPECT_TRUE(menu.Find(40073)->checked);
  EXPECT_TRUE(menu.Find(40077)->checked);
  EXPECT_EQ(menu.Find(40078), nullptr);
  // By file name, still reversed: C, B, A with C (playing) current.
  ASSERT_TRUE(pane_.RunQueueSortCommand(40076));
  EXPECT_EQ(queue_.items, Letters({"C", "B", "A"}));
  EXPECT_EQ(queue_.index, 0);
  EXPECT_EQ(browser_.TrackSort(), kBrowseSortFileName);
  ASSERT_TRUE(pane_.RunQueueSortCommand(40077));
  EXPECT_EQ(queue_.items, Letters({"A", "B", "C"}));
  EXPECT_EQ(queue_.index, 2);
  EXPECT_EQ(pane_.SelectedRow(), 2);
  EXPECT_FALSE(pane_.RunQueueSortCommand(40078));
}

TEST_F(QueuePaneTest, TheCurrentEntryScrollsIntoView) {
  struct Case {
    int32_t index, scroll, page, size, want;
  };
  const Case cases[] = {
      {40, 0, 10, 100, 31},  // below the page: it becomes the last row
      {5, 0, 10, 100, 0},    // shown already
      {3, 20, 10, 100, 3},   // above: it becomes the first row
      {98, 0, 10, 100, 89},  // near the end
      {2, 0, 10, 5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QueuePane::ScrollToShow(c.index, c.scroll, c.page, c.size), c.want) << c.index;
  }
  PlayLetters("ABCDEFGH", 7);
  pane_.RefreshQueuePane(true, 3);
  EXPECT_EQ(pane_.Pane().topTrackRow, 5);
}

TEST_F(QueuePaneTest, ADoubleClickPlaysTheEntryOrGoesOnWithThePlayingOne) {
  PlayLetters("ABC", 1);
  pane_.PlayQueueRow(2);
  EXPECT_EQ(host_.played, std::vector<int32_t>{2});
  host_.playerActive = true;
  pane_.PlayQueueRow(1);  // the playing entry: restarted where it is
  EXPECT_EQ(host_.restarts, 1);
  EXPECT_EQ(host_.played.size(), 1u);
  host_.missing.insert(queue_.items[0]);
  pane_.PlayQueueRow(0);  // a deleted file leaves the lists
  EXPECT_EQ(queue_.items, Letters({"B", "C"}));
}

}  // namespace
}  // namespace browsertest
