// The list panes hosted by a window on the headless window system: row presses, arming, drags and
// drops, deferred clicks, double clicks, bar clicks, header tips on the virtual clock, and the
// painter's texts, columns and markers.

#include "windows/ListPaneView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "platform/window/VirtualKeys.h"
#include "render/GdiTextTextureCache.h"
#include "render/WindowRenderScene.h"
#include "skin/BuiltinResources.h"
#include "skin/SkinImages.h"
#include "skin/SkinRuntime.h"
#include "support/DrawnText.h"
#include "support/HandBuiltSkin.h"
#include "support/SimWindowHarness.h"
#include "windows/LibraryViewMode.h"
#include "windows/LibraryViews.h"
#include "windows/ListPaneModel.h"
#include "windows/ListPanePaint.h"
#include "windows/ListScrollGeometry.h"

namespace {

constexpr int32_t kRowH = 30;
constexpr zwin::Point kOrigin{100, 100};  // the host window's client origin on the screen

// Ten rows; records what the panes asked for.
class FakeModel final : public ListPaneModel {
 public:
  int32_t TrackCount() override { return count; }
  bool TrackRow(int32_t row, PaneTrackRow* out) override {
    if (row < 0 || row >= count) return false;
    out->path = u"/m/" + std::u16string(1, static_cast<char16_t>(u'a' + row)) + u".flac";
    out->title = rows.empty() ? title : rows[static_cast<size_t>(row) % rows.size()].first;
    out->artist = rows.empty() ? artist : rows[static_cast<size_t>(row) % rows.size()].second;
    out->duration = 61;
    return true;
  }
  bool IsTrackSelected(int32_t row) override { return selected.count(row) != 0; }
  bool QueueEmpty() override { return queueEmpty; }
  std::u16string EmptyText() override { return emptyText; }
  bool IsInMultiSelection(int32_t row) override {
    return selected.size() > 1 && selected.count(row) != 0;
  }
  void OnTrackRowClick(int32_t row, uint32_t modifiers) override {
    clicks.push_back(row);
    if ((modifiers & zwin::kModControl) != 0) {
      selected.insert(row);
    } else {
      selected = {row};
    }
  }
  void OnTrackRowDoubleClick(int32_t row) override { played.push_back(row); }
  void DropTracksAt(int32_t source, int32_t drop) override { drops.push_back({source, drop}); }
  void DropTracksIntoQueue(int32_t source, int32_t position) override {
    queueDrops.push_back({source, position});
  }
  bool DispatchAction(const ActionContext& c) override {
    actions.push_back(c.action);
    return true;
  }
  const std::vector<LibraryPaneRow>* LibraryRows() override {
    return libraryRows.empty() ? nullptr : &libraryRows;
  }
  void OnLibraryRowClick(int32_t row) override { libraryClicks.push_back(row); }
  void SwitchToView(int32_t viewMode) override { views.push_back(viewMode); }
  void LocateNowPlaying() override { views.push_back(-1); }
  void OnBarChip(int32_t chip) override { chips.push_back(chip); }
  void DropLibraryRowAt(int32_t source, int32_t drop) override {
    libraryDrops.push_back({source, drop});
  }

  int32_t count = 10;
  std::u16string title = u"Song";
  std::u16string artist = u"Artist";
  std::vector<std::pair<std::u16string, std::u16string>> rows;  // title, artist; else the above
  bool queueEmpty = false;
  std::u16string emptyText = u"Nothing here";
  std::set<int32_t> selected;
  std::vector<int32_t> clicks, played;
  std::vector<std::pair<int32_t, int32_t>> drops, queueDrops;
  std::vector<std::string> actions;
  std::vector<LibraryPaneRow> libraryRows;
  std::vector<int32_t> libraryClicks;
  std::vector<std::pair<int32_t, int32_t>> libraryDrops;
  std::vector<int32_t> views;  // SwitchToView's modes; -1 for LocateNowPlaying
  std::vector<int32_t> chips;
};

// The host window: its input and timers go to the view.
class Host final : public zwin::WindowHandler {
 public:
  ListPaneView* view = nullptr;
  SkinRuntime* skin = nullptr;
  int32_t invalidations = 0;
  void OnMouse(zwin::WindowHandle, const zwin::MouseEvent& e) override {
    view->OnMouse(e, *skin, {});
  }
  void OnTimer(zwin::WindowHandle, uint64_t id) override { view->OnTimer(id); }
};

class ListPaneViewTest : public ::testing::Test {
 protected:
  ListPaneViewTest() : scope_(harness_.Sim()), view_(&harness_.Sim(), &model_) {
    skin_.Add("playlist.window", SkinVisualKind::Window, 0, 0, 700, 400);
    SkinRoleVisual& list =
        skin_.Add("playlist.list", SkinVisualKind::List, 0, 0, 400, 345, "playlist.window");
    list.rowHeight = kRowH;
    list.hasRowHeight = true;
    list.scrollbarWidth = 0;
    runtime_.package = &skin_.package;
    view_.Main().SetVisualIds("", "playlist.list");
    host_->view = &view_;
    host_->skin = &runtime_;
    harness_.Sim().RegisterClass({"paneHost", true});
    zwin::WindowParams params;
    params.className = "paneHost";
    params.rect = {kOrigin.x, kOrigin.y, kOrigin.x + 700, kOrigin.y + 400};
    window_ = harness_.Sim().Create(params, host_);
    harness_.Sim().Show(window_, zwin::ShowCommand::Show);
    harness_.Settle();
    view_.Attach(window_, "playlist");
    view_.SetInvalidate([this] { ++host_->invalidations; });
  }
  ~ListPaneViewTest() override { view_.Detach(); }

  // The centre of a row as the pane lays it out (the row height is scaled for the monitor).
  int32_t RowH() {
    ListArea a;
    EXPECT_TRUE(view_.Main().ListAreaOf(false, runtime_, {}, model_.count, &a));
    return a.rowHeight;
  }
  int32_t RowY(int32_t row) { return row * RowH() + RowH() / 2; }
  bool Mouse(zwin::MouseKind kind, int32_t x, int32_t y, uint32_t modifiers = 0) {
    zwin::MouseEvent e;
    e.kind = kind;
    e.button = kind == zwin::MouseKind::Move ? zwin::MouseButton::None : zwin::MouseButton::Left;
    e.client = {x, y};
    e.modifiers = modifiers;
    return view_.OnMouse(e, runtime_, {});
  }
  void Advance(int64_t ms) {
    harness_.Clock().AdvanceMs(ms);
    harness_.Settle();
  }

  ztest::HandBuiltSkin skin_;
  ztest::SimWindowHarness harness_;
  zwin::ScopedWindowSystem scope_;
  SkinRuntime runtime_;
  FakeModel model_;
  ListPaneView view_;
  std::shared_ptr<Host> host_ = std::make_shared<Host>();
  zwin::WindowHandle window_ = 0;
};

TEST_F(ListPaneViewTest, PressMachine) {
  struct Case {
    const char* name;
    std::set<int32_t> selection;  // before the press on row 3
    uint32_t modifiers;
    int64_t holdMs;  // before moving down by two rows
    std::vector<int32_t> clicksAtPress, clicksAtRelease;
    bool dropped;
  };
  const Case cases[] = {
      {"plain press selects at once and needs the hold to drag", {}, 0, 200, {3}, {3}, false},
      {"held 1 s the row drags and drops", {}, 0, 1000, {3}, {3}, true},
      {"a press in a multi-selection waits for the release", {2, 3, 4}, 0, 0, {}, {3}, false},
      {"a held multi-selection drags without a click", {2, 3, 4}, 0, 1000, {}, {}, true},
      {"ctrl never drags", {}, zwin::kModControl, 1000, {3}, {3}, false},
      {"shift never drags", {}, zwin::kModShift, 1000, {3}, {3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.selected = c.selection;
    model_.clicks.clear();
    model_.drops.clear();
    ASSERT_TRUE(Mouse(zwin::MouseKind::Down, 50, RowY(3), c.modifiers));
    EXPECT_EQ(model_.clicks, c.clicksAtPress);
    Advance(c.holdMs);
    Mouse(zwin::MouseKind::Move, 50, RowY(3) + 3);
    Mouse(zwin::MouseKind::Move, 52, RowY(5) + RowH() / 2 + 2);
    EXPECT_EQ(view_.Main().pressState == 2, c.dropped);
    Mouse(zwin::MouseKind::Up, 52, RowY(5) + RowH() / 2 + 2);
    EXPECT_EQ(model_.clicks, c.clicksAtRelease);
    ASSERT_EQ(model_.drops.size(), c.dropped ? 1u : 0u);
    if (c.dropped) {
      EXPECT_EQ(model_.drops[0].first, 3);
      EXPECT_EQ(model_.drops[0].second, 6);  // the nearest boundary below row 5
    }
    EXPECT_EQ(view_.Main().pressState, 0);
  }
}

TEST_F(ListPaneViewTest, EveryViewIsOneClickOnTheViewList) {
  SkinRoleVisual& list = skin_.Add("playlist.view_list", SkinVisualKind::IconList, 450, 0, 200, 400,
                                   "playlist.window");
  list.fontSize = 12;
  list.gap = 4;
  // Each entry as the painter lays it out takes the click: the now-playing entry locates the
  // playing list, the others switch to their view.
  std::vector<int32_t> want;
  int32_t offset = 0;
  const RenderRect r{450, 0, 650, 400};
  const IconListScroll layout = IconListScrollLayout(r, list, &offset);
  ASSERT_EQ(layout.maxOffset, 0);
  const std::vector<LibraryViewEntry>& entries = LibraryViewListEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    RenderRect e;
    ASSERT_TRUE(IconListEntryRect(layout.content, list, offset, static_cast<int32_t>(i), &e));
    EXPECT_TRUE(Mouse(zwin::MouseKind::Down, (e.left + e.right) / 2, (e.top + e.bottom) / 2));
    Mouse(zwin::MouseKind::Up, (e.left + e.right) / 2, (e.top + e.bottom) / 2);
    want.push_back(entries[i].nowPlaying ? -1 : entries[i].viewMode);
  }
  EXPECT_EQ(model_.views, want);
  for (const int32_t mode : {kViewArtists, kViewAlbums, kViewGenres, kViewFolders})
    EXPECT_NE(std::find(want.begin(), want.end(), mode), want.end()) << mode;
}

TEST_F(ListPaneViewTest, AScrollPastTheLastPageIsClampedWhenPainted) {
  ListArea a;
  ASSERT_TRUE(view_.Main().ListAreaOf(false, runtime_, {}, 100, &a));
  const int32_t page = a.visibleRows;
  ASSERT_GT(page, 7);
  struct Case {
    int32_t count, top, want;
  };
  const Case cases[] = {
      {7, 1, 0},            // a restored scroll of a list that fits: row 0 shows
      {20, 19, 20 - page},  // the last page ends at the last row
      {20, 3, 3},           // a scroll within the range stays
      {0, 4, 0},            // an empty list
  };
  for (const Case& c : cases) {
    model_.count = c.count;
    view_.Main().topTrackRow = c.top;
    WindowRenderScene scene;
    scene.Reset(700, 400, 255);
    view_.Paint(scene, runtime_, {});
    EXPECT_EQ(view_.Main().topTrackRow, c.want) << c.count << " " << c.top;
  }
}

TEST_F(ListPaneViewTest, DropRowsAreClampedIntoTheList) {
  Mouse(zwin::MouseKind::Down, 50, RowY(1));
  Advance(1000);
  Mouse(zwin::MouseKind::Move, 50, 2000);
  EXPECT_EQ(view_.Main().dropRow, model_.count);
  Mouse(zwin::MouseKind::Move, 50, -2000);
  EXPECT_EQ(view_.Main().dropRow, 0);
  Mouse(zwin::MouseKind::Up, 50, -2000);
  ASSERT_EQ(model_.drops.size(), 1u);
  EXPECT_EQ(model_.drops[0].second, 0);
}

TEST_F(ListPaneViewTest, DoubleClickPlaysTheRowAndBarClicksAreConsumed) {
  zwin::MouseEvent e;
  e.kind = zwin::MouseKind::DoubleClick;
  e.button = zwin::MouseButton::Left;
  e.client = {40, RowY(4)};
  EXPECT_TRUE(view_.OnMouse(e, runtime_, {}));
  EXPECT_EQ(model_.played, std::vector<int32_t>{4});
  // The bar (the list's bottom) outside its chips: taken, nothing happens.
  const int32_t barY = 345 - 3;
  model_.clicks.clear();
  EXPECT_TRUE(Mouse(zwin::MouseKind::Down, 390, barY));
  Mouse(zwin::MouseKind::Up, 390, barY);
  EXPECT_TRUE(model_.clicks.empty());
  EXPECT_TRUE(model_.actions.empty());
  // Outside the panes: not taken.
  EXPECT_FALSE(Mouse(zwin::MouseKind::Down, 600, 100));
}

TEST_F(ListPaneViewTest, HeaderTipAfterOneSecondAndAMoveRearmsIt) {
  skin_.Add("playlist.library", SkinVisualKind::List, 410, 0, 280, 345, "playlist.window");
  view_.Main().SetVisualIds("playlist.library", "playlist.list");
  view_.Main().barTextWidth = 20;
  ListArea a;
  ASSERT_TRUE(view_.Main().ListAreaOf(true, runtime_, {}, 0, &a));
  const RenderRect find = view_.Main().FindChipRect(a.bar);
  ASSERT_FALSE(find.IsEmpty());
  const zwin::Point chip{(find.left + find.right) / 2, (find.top + find.bottom) / 2};
  harness_.Sim().InjectMove({kOrigin.x + chip.x, kOrigin.y + chip.y});
  harness_.Settle();
  EXPECT_EQ(view_.HeaderTipKind(), kTipFind);
  Advance(999);
  EXPECT_FALSE(view_.HeaderTipShown());
  Advance(1);
  ASSERT_TRUE(view_.HeaderTipShown());
  EXPECT_EQ(view_.HeaderTipText(), Localize("library.find_title"));
  zwin::ScreenRect tip;
  ASSERT_TRUE(harness_.Sim().GetRect(view_.HeaderTipWindow(), &tip));
  EXPECT_EQ(tip.left, kOrigin.x + chip.x + 14);
  EXPECT_EQ(tip.top, kOrigin.y + chip.y + 18);
  // 6 pixels keep it; 7 hide it and restart the wait.
  harness_.Sim().InjectMove({kOrigin.x + chip.x + 6, kOrigin.y + chip.y});
  harness_.Settle();
  EXPECT_TRUE(view_.HeaderTipShown());
  ASSERT_LT(chip.x + 7, find.right);
  harness_.Sim().InjectMove({kOrigin.x + chip.x + 7, kOrigin.y + chip.y});
  harness_.Settle();
  EXPECT_FALSE(view_.HeaderTipShown());
  Advance(1000);
  EXPECT_TRUE(view_.HeaderTipShown());
  // A click hides it at once.
  Mouse(zwin::MouseKind::Down, 50, RowY(1));
  EXPECT_FALSE(view_.HeaderTipShown());
  Mouse(zwin::MouseKind::Up, 50, RowY(1));
}

TEST_F(ListPaneViewTest, HeaderTipStaysInsideTheWorkArea) {
  skin_.Add("playlist.library", SkinVisualKind::List, 410, 0, 280, 345, "playlist.window");
  view_.Main().SetVisualIds("playlist.library", "playlist.list");
  view_.Main().barTextWidth = 20;
  ASSERT_FALSE(harness_.Sim().Monitors().empty());
  const zwin::ScreenRect work = harness_.Sim().Monitors()[0].work;
  // The lists' bottom on the work area's bottom: the tip goes above the cursor.
  const int32_t top = work.bottom - 345;
  harness_.Sim().SetRect(window_, {work.right - 700, top, work.right, top + 400});
  harness_.Settle();
  ListArea a;
  ASSERT_TRUE(view_.Main().ListAreaOf(true, runtime_, {}, 0, &a));
  const RenderRect find = view_.Main().FindChipRect(a.bar);
  const zwin::Point cursor{work.right - 700 + (find.left + find.right) / 2,
                           top + (find.top + find.bottom) / 2};
  harness_.Sim().InjectMove(cursor);
  harness_.Settle();
  Advance(1000);
  ASSERT_TRUE(view_.HeaderTipShown());
  zwin::ScreenRect tip;
  ASSERT_TRUE(harness_.Sim().GetRect(view_.HeaderTipWindow(), &tip));
  EXPECT_LE(tip.bottom, work.bottom);
  EXPECT_LE(tip.right, work.right);
  EXPECT_EQ(tip.bottom, cursor.y - 8);  // above the cursor with 8 pixels of gap
}

TEST_F(ListPaneViewTest, LibraryDragsStayBelowTheFirstMovableRow) {
  skin_.Add("playlist.library", SkinVisualKind::List, 410, 0, 280, 345, "playlist.window");
  view_.Main().SetVisualIds("playlist.library", "playlist.list");
  model_.libraryRows.resize(6);
  ListArea a;
  ASSERT_TRUE(view_.Main().ListAreaOf(true, runtime_, {}, 6, &a));
  const auto y = [&](int32_t row) { return a.rows.top + row * a.rowHeight + a.rowHeight / 2; };
  // The temporary list (row 0) selects but never drags.
  Mouse(zwin::MouseKind::Down, 450, y(0));
  EXPECT_EQ(view_.Main().pressState, 0);
  Mouse(zwin::MouseKind::Up, 450, y(0));
  // A playlist row drags at once (no arming) and drops no higher than row 1.
  Mouse(zwin::MouseKind::Down, 450, y(3));
  EXPECT_EQ(view_.Main().pressState, 1);
  Mouse(zwin::MouseKind::Move, 450, y(3) - 6);
  Mouse(zwin::MouseKind::Move, 450, a.rows.top);
  EXPECT_EQ(view_.Main().dropRow, 1);
  Mouse(zwin::MouseKind::Up, 450, a.rows.top);
  EXPECT_EQ(model_.libraryClicks, (std::vector<int32_t>{0, 3}));
  ASSERT_EQ(model_.libraryDrops.size(), 1u);
  EXPECT_EQ(model_.libraryDrops[0], std::make_pair(3, 1));
}

TEST_F(ListPaneViewTest, KeysPageTheListAndEnterPlaysTheSelection) {
  model_.count = 100;
  ListArea a;
  ASSERT_TRUE(view_.Main().ListAreaOf(false, runtime_, {}, model_.count, &a));
  const auto key = [&](uint32_t vk) {
    zwin::KeyEvent e;
    e.virtualKey = vk;
    return view_.OnKey(e, runtime_, {});
  };
  EXPECT_TRUE(key(zwin::kVkNext));
  EXPECT_EQ(view_.Main().topTrackRow, a.visibleRows);
  EXPECT_TRUE(key(zwin::kVkEnd));
  EXPECT_EQ(view_.Main().topTrackRow, 100 - a.visibleRows);
  EXPECT_TRUE(key(zwin::kVkHome));
  EXPECT_EQ(view_.Main().topTrackRow, 0);
  EXPECT_FALSE(key(zwin::kVkReturn));  // nothing selected
  model_.selected = {7, 9};
  EXPECT_TRUE(key(zwin::kVkReturn));
  EXPECT_EQ(model_.played, std::vector<int32_t>{7});
}

TEST_F(ListPaneViewTest, TrackRowsDraggedOverTheQueuePaneDropIntoTheQueue) {
  SkinRoleVisual& q =
      skin_.Add("playlist.queue", SkinVisualKind::List, 410, 0, 280, 345, "playlist.window");
  q.rowHeight = kRowH;
  q.hasRowHeight = true;
  q.scrollbarWidth = 0;
  view_.Panes().AssignVisualIds();
  FakeModel queue;
  queue.count = 4;
  view_.SetQueueModel(&queue);
  ListArea a;
  ASSERT_TRUE(view_.Panes().queue.ListAreaOf(false, runtime_, {}, queue.count, &a));
  const int32_t queueX = 450;
  const int32_t betweenOneAndTwo = a.rows.top + 2 * a.rowHeight - 3;

  // Row 3 held and dragged: over the queue the queue's mark shows and the track list's hides.
  Mouse(zwin::MouseKind::Down, 50, RowY(3));
  Advance(1000);
  Mouse(zwin::MouseKind::Move, 50, RowY(5));
  ASSERT_EQ(view_.Main().pressState, 2);
  Mouse(zwin::MouseKind::Move, queueX, betweenOneAndTwo);
  EXPECT_EQ(view_.Panes().queue.crossDragInsertRow, 2);
  EXPECT_EQ(view_.Main().dropRow, -1);
  // Back over the track list the marks swap again.
  Mouse(zwin::MouseKind::Move, 50, RowY(5));
  EXPECT_EQ(view_.Panes().queue.crossDragInsertRow, -1);
  EXPECT_GE(view_.Main().dropRow, 0);
  // Dropped over the queue: the rows go into the queue there and stay where they were.
  Mouse(zwin::MouseKind::Move, queueX, a.rows.top + 1);
  EXPECT_EQ(view_.Panes().queue.crossDragInsertRow, 0);
  Mouse(zwin::MouseKind::Up, queueX, a.rows.top + 1);
  EXPECT_EQ(queue.queueDrops, (std::vector<std::pair<int32_t, int32_t>>{{3, 0}}));
  EXPECT_TRUE(model_.drops.empty());
  EXPECT_EQ(view_.Main().pressState, 0);
  EXPECT_EQ(view_.Panes().queue.crossDragInsertRow, -1);

  // With the queue pane hidden a drag over its place is a drag in the track list.
  ASSERT_TRUE(runtime_.SetVisualState("playlist.queue", 0));
  Mouse(zwin::MouseKind::Down, 50, RowY(3));
  Advance(1000);
  Mouse(zwin::MouseKind::Move, 50, RowY(5));
  Mouse(zwin::MouseKind::Move, queueX, betweenOneAndTwo);
  EXPECT_EQ(view_.Panes().queue.crossDragInsertRow, -1);
  Mouse(zwin::MouseKind::Up, queueX, betweenOneAndTwo);
  EXPECT_EQ(queue.queueDrops.size(), 1u);
  EXPECT_EQ(model_.drops.size(), 1u);
}

TEST(ListPanePaintTest, RowLabelsAndRightColumns) {
  struct Case {
    std::u16string title, artist, want;
  };
  const Case cases[] = {
      {u"Song - ARTIST", u"Artist", u"Song - ARTIST"},  // the tail matches ignoring case
      {u"Song", u"Artist", u"Song - Artist"},
      {u"Song", u"", u"Song"},
      {u"", u"Artist", u"file - Artist"},  // the title from the path
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackRowLabel(u"/music/file.flac", c.title, c.artist), c.want);
  }
  // 60 + 6 + 12 + 6 + 12, whether or not a row shows them; the title box keeps 12 more.
  EXPECT_EQ(RightColumnsWidth(60, 12, 12, 50, 0), 96);
  EXPECT_EQ(RightColumnsWidth(60, 12, 12, 50, 5), 96 + 6 + 50);
  EXPECT_EQ(RightColumnsWidth(0, 0, 0, 50, 0), 0);
}

TEST(ListPanePaintTest, DropMarkerColours) {
  constexpr uint32_t kAmber = 0x07C1FF, kOrange = 0x045DE8;
  struct Case {
    uint32_t marker, background, text, want;
  };
  const Case cases[] = {
      {0xD77800, 0xFFFFFF, 0x000000, 0xD77800},  // distinct from both: kept
      {0x202020, 0x202020, 0xFFFFFF, kAmber},    // lost on a dark list
      {0xF0F0F0, 0xFFFFFF, 0x000000, kOrange},   // lost on a light list
      {0x101010, 0xFFFFFF, 0x000000, kOrange},   // as dark as the text
  };
  for (const Case& c : cases) EXPECT_EQ(DropMarkerColor(c.marker, c.background, c.text), c.want);
}

TEST(ListPanePaintTest, FindChipCirclesOncePerPeriod) {
  int32_t dx = 9, dy = 9;
  FindChipWobble(0, &dx, &dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, -2);
  FindChipWobble(350, &dx, &dy);  // a quarter turn
  EXPECT_EQ(dx, 2);
  EXPECT_EQ(dy, 0);
  FindChipWobble(1400, &dx, &dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, -2);
}

TEST(ListPanePaintTest, BarIconsAreAlphaMasks) {
  for (int32_t id = 200; id <= 207; ++id) {
    SCOPED_TRACE(id);
    std::string_view bytes;
    ASSERT_TRUE(FindBuiltinResource(std::to_string(id), &bytes));
    const std::shared_ptr<PixelImage> image = EmbeddedIconImage(id);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 96);
    EXPECT_EQ(image->height, 96);
    // White glyph, premultiplied: every colour channel equals the alpha.
    bool covered = false;
    for (int32_t y = 0; y < image->height; ++y) {
      const uint8_t* row = image->pixels + static_cast<size_t>(y) * image->stride;
      for (int32_t x = 0; x < image->width; ++x) {
        const uint8_t* p = row + x * 4;
        ASSERT_EQ(p[0], p[3]);
        ASSERT_EQ(p[2], p[3]);
        covered = covered || p[3] == 255;
      }
    }
    EXPECT_TRUE(covered);
  }
  EXPECT_FALSE(EmbeddedIconImage(208));
}

TEST_F(ListPaneViewTest, EmptyTextOnlyWhileTheQueueIsEmpty) {
  const auto items = [&](int32_t count, bool queueEmpty) {
    model_.count = count;
    model_.queueEmpty = queueEmpty;
    WindowRenderScene scene;
    scene.Reset(700, 400, 255);
    view_.Paint(scene, runtime_, {});
    return scene.items.size();
  };
  const size_t empty = items(0, true);
  const size_t emptyListFullQueue = items(0, false);
  EXPECT_EQ(empty, emptyListFullQueue + 1);  // the one text
  // The text is the model's own: a model with none draws none.
  model_.emptyText.clear();
  EXPECT_EQ(items(0, true), emptyListFullQueue);
}

// The row's number and separators are the list's: laid out left to right at the row's start
// edge, whatever the direction of the title and artist between them, each of which reads in its
// own direction. Over the real engine and its fonts.
TEST_F(ListPaneViewTest, EveryRowNumberStandsAtTheRowsStartEdgeInAMixedList) {
  const std::u16string marhaba = u"\u0645\u0631\u062D\u0628\u0627";
  const std::u16string marhabaDrawn = u"\u0627\u0628\u062D\u0631\u0645";
  const std::u16string fairuz = u"\u0641\u064A\u0631\u0648\u0632";
  const std::u16string fairuzDrawn = u"\u0632\u0648\u0631\u064A\u0641";
  const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD";
  const std::u16string shalomDrawn = u"\u05DD\u05D5\u05DC\u05E9";
  struct Case {
    std::u16string title, artist;
    std::u16string drawn;  // characters left to right; empty: only the number is checked
  };
  const Case cases[] = {
      {marhaba + u" 2024", fairuz, u"001. 2024 " + marhabaDrawn + u" - " + fairuzDrawn},
      {shalom + u" 123", u"Art 1", u"002. 123 " + shalomDrawn + u" - Art 1"},
      {u"Song", u"Artist", u"003. Song - Artist"},
      {u"Hello", shalom, u"004. Hello - " + shalomDrawn},
      {u"2024", marhaba, u"005. 2024 - " + marhabaDrawn},
      // Too long for the row: cut at its end, its number still first.
      {std::u16string(60, u'\u0645'), fairuz, u""},
  };
  model_.count = static_cast<int32_t>(std::size(cases));
  for (const Case& c : cases) model_.rows.emplace_back(c.title, c.artist);
  ztest::DrawnText drawn;
  ztext::TextEngine::SetInstance(&drawn);
  GdiTextTextureCache::Instance().Clear();
  WindowRenderScene scene;
  scene.Reset(700, 400, 255);
  view_.Paint(scene, runtime_, {});
  ztext::TextEngine::SetInstance(nullptr);
  GdiTextTextureCache::Instance().Clear();
  // The draws of the row texts by their numbers (a row too long for its box is drawn whole,
  // then cut), without the isolates that set their parts apart: a number thrown to the far end
  // of its row leaves the row out.
  std::map<std::string, std::u16string> rows;
  for (std::u16string line : drawn.Drawn()) {
    std::erase_if(line, [](char16_t ch) { return ch >= u'\u2066' && ch <= u'\u2069'; });
    if (line.size() > 5 && line[3] == u'.' && line[4] == u' ') rows[WideToUtf8(line.substr(0, 5))] = line;
  }
  ASSERT_EQ(rows.size(), std::size(cases)) << drawn.Listed();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    char number[8];
    std::snprintf(number, sizeof number, "%03zu. ", i + 1);
    ASSERT_EQ(rows.count(number), 1u) << drawn.Listed();
    if (!cases[i].drawn.empty()) {
      EXPECT_EQ(WideToUtf8(rows[number]), WideToUtf8(cases[i].drawn));
    }
  }
  // Each row's text is laid from the row's left edge.
  std::set<float> lefts;
  for (const SceneItem& item : scene.items) {
    if (item.kind == SceneItemKind::TintedImage && item.dest.left < 200 &&
        item.dest.bottom <= static_cast<float>(RowH() * static_cast<int32_t>(std::size(cases))))
      lefts.insert(item.dest.left);
  }
  EXPECT_EQ(lefts.size(), 1u);
}

TEST_F(ListPaneViewTest, BadRowsPaintWithinTheirRows) {
  // Long, broken and mixed texts stay clipped to the rows area.
  class OddModel final : public ListPaneModel {
   public:
    int32_t TrackCount() override { return 4; }
    bool TrackRow(int32_t row, PaneTrackRow* out) override {
      out->path = u"/m/x.flac";
      static const std::u16string kTitles[] = {std::u16string(100 * 1024, u'W'),
                                               std::u16string(u"a\xD800"
                                                              u"b\xDC00"),
                                               u"\u05E9\u05DC\u05D5\u05DD \u6F22\u5B57", u""};
      out->title = kTitles[row % 4];
      out->duration = row == 3 ? -5 : 0;
      return true;
    }
  } odd;
  view_.SetModel(&odd);
  WindowRenderScene scene;
  scene.Reset(700, 400, 255);
  view_.Paint(scene, runtime_, {});
  for (const SceneItem& item : scene.items) {
    if (item.kind != SceneItemKind::TintedImage) continue;
    const RenderRectF box = item.hasClip ? item.clip : item.dest;
    EXPECT_GE(box.left, 0.0f);
    EXPECT_LE(box.right, 400.0f);
    EXPECT_LE(box.bottom, 345.0f);
  }
  view_.SetModel(&model_);
}

// A footer wider than its box (a read-only library's reason before the counts) is cut at its end,
// so that its start, which says what it is about, shows.
TEST_F(ListPaneViewTest, AFooterWiderThanItsBoxIsCutAtItsEnd) {
  class FooterModel final : public ListPaneModel {
   public:
    int32_t TrackCount() override { return 3; }
    bool TrackRow(int32_t, PaneTrackRow* out) override {
      out->path = u"/m/x.flac";
      out->title = u"x";
      return true;
    }
    std::u16string FooterText() override { return text; }
    std::u16string text =
        u"The library is read-only: another program is writing the library, so nothing you change "
        u"is written to it yet \u00b7 1,234 tracks \u00b7 3 days 4:05:06";
  } footer;
  ztest::DrawnText drawn;
  ztext::TextEngine::SetInstance(&drawn);
  GdiTextTextureCache::Instance().Clear();
  view_.SetModel(&footer);
  WindowRenderScene scene;
  scene.Reset(700, 400, 255);
  view_.Paint(scene, runtime_, {});
  view_.SetModel(&model_);
  ztext::TextEngine::SetInstance(nullptr);
  GdiTextTextureCache::Instance().Clear();
  bool start = false;
  for (const std::u16string& d : drawn.Drawn())
    start = start || (d.starts_with(u"The library is read") && d.size() < footer.text.size());
  EXPECT_TRUE(start) << drawn.Listed();
  EXPECT_TRUE(drawn.Drew(u"\u2026")) << drawn.Listed();
}

}  // namespace
