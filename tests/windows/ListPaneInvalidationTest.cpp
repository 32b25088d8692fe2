// Paint-cache marks: sorted dirty rows, finished covers, rate-limited notes, no allocation.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/sys/Clock.h"
#include "windows/ListPaneState.h"
#include "windows/PaneNotes.h"

// Counts heap allocations of the test process, for the no-allocation check below.
namespace {
// Checks how a pane records what to redraw and how those marks are reported. A mark covers either
// single rows or the whole pane, and a whole-pane mark absorbs row marks until the marks are
// cleared. Each mark may also send a note to a line sink and a flash hook, held back by a clock
// that the tests advance by hand. The replaced allocation functions feed this counter, which the
// last test reads before and after its loop.
std::atomic<uint64_t> gAllocations{0};
}  // namespace
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may return null for size 0, while operator new must return a pointer or throw, so at
  // least one byte is requested.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// The sink lambdas capture nothing and reach the running fixture's vectors through these pointers.
std::vector<std::string>* gLines = nullptr;
std::vector<std::string>* gFlashes = nullptr;
int gSinkCalls = 0;

class ListPaneInvalidationTest : public ::testing::Test {
 protected:
  ListPaneInvalidationTest() {
    zsys::Clock::SetInstance(&clock_);
    // The note state is shared by the whole process; without a reset, a reason used by an earlier
    // test could still be held back.
    PaneNotes::ResetForTesting();
    gLines = &lines_;
    gFlashes = &flashes_;
    PaneNotes::SetLineSink([](const char* line) { gLines->push_back(line); });
    PaneNotes::SetFlashNoteHook([](const char* tag, const char* reason) {
      gFlashes->push_back(std::string(tag) + ":" + (reason ? reason : "-"));
    });
    pane_.ClearPaintMarks();
  }
  ~ListPaneInvalidationTest() override {
    // The hooks and the clock are detached in the destructor's body, before the members they point
    // to are destroyed.
    PaneNotes::SetLineSink(nullptr);
    PaneNotes::SetFlashNoteHook(nullptr);
    zsys::Clock::SetInstance(nullptr);
  }
  zsys::VirtualClock clock_;
  std::vector<std::string> lines_, flashes_;
  ListPaneState pane_;
};

TEST_F(ListPaneInvalidationTest, DirtyRowsStaySortedAndUnique) {
  // The repeated 7 is kept once and -1 is ignored. The first argument picks the pane: false for
  // tracks, true for the library.
  for (const int32_t row : {7, 3, 7, 5, -1}) pane_.InvalidatePaintCacheCell(false, row, nullptr);
  EXPECT_EQ(pane_.dirtyTrackRows, (std::vector<int32_t>{3, 5, 7}));
  EXPECT_TRUE(pane_.dirtyLibraryRows.empty());
  EXPECT_TRUE(pane_.cellsDirty);
  pane_.InvalidatePaintCache(nullptr);
  pane_.InvalidatePaintCacheCell(false, 5, "x");
  EXPECT_TRUE(pane_.dirtyTrackRows.empty());  // the whole pane is drawn anyway
  EXPECT_FALSE(pane_.cellsDirty);
}

TEST_F(ListPaneInvalidationTest, FinishedCoversMarkOnlyTheRowsThatAskedForThem) {
  // One matching key is enough: al2:y is the second key of track row 4 and the only key of library
  // row 1, so one finished cover marks both panes.
  pane_.trackRowCoverKeys = {{2, {"a2:x"}}, {4, {"u:k", "al2:y"}}, {6, {"al2:z"}}};
  pane_.libraryRowCoverKeys = {{1, {"al2:y"}}};
  EXPECT_FALSE(pane_.OnListCoversReady({}));
  EXPECT_FALSE(pane_.OnListCoversReady({"f:none"}));
  EXPECT_TRUE(pane_.dirtyTrackRows.empty());
  EXPECT_TRUE(pane_.OnListCoversReady({"al2:y"}));
  EXPECT_EQ(pane_.dirtyTrackRows, (std::vector<int32_t>{4}));
  EXPECT_EQ(pane_.dirtyLibraryRows, (std::vector<int32_t>{1}));
}

TEST_F(ListPaneInvalidationTest, NotesAreLimitedToOnePerReasonPerSecond) {
  pane_.InvalidatePaintCache("sep.drag");
  clock_.AdvanceMs(100);
  pane_.InvalidatePaintCache("sep.drag");
  pane_.InvalidatePaintCache("wheel.track");
  pane_.InvalidatePaintCache(nullptr);
  // The repeat at 100 ms is dropped from both outputs. A mark without a reason writes no line, but
  // still reaches the flash hook, as "-".
  EXPECT_EQ(lines_, (std::vector<std::string>{"NOTE tag=InvalidatePaintCache reason=sep.drag",
                                              "NOTE tag=InvalidatePaintCache reason=wheel.track"}));
  EXPECT_EQ(flashes_, (std::vector<std::string>{"invalidate_paint_cache:sep.drag",
                                                "invalidate_paint_cache:wheel.track",
                                                "invalidate_paint_cache:-"}));
  clock_.AdvanceMs(1000);
  pane_.InvalidatePaintCache("sep.drag");
  EXPECT_EQ(lines_.size(), 3u);
  // The whole-pane mark has to go first, or the row marks below would be swallowed.
  pane_.ClearPaintMarks();
  pane_.InvalidatePaintCacheCell(true, 4, "LIST_COVER_READY");
  // The limit goes by reason, not by row, so row 5 adds no line.
  pane_.InvalidatePaintCacheCell(true, 5, "LIST_COVER_READY");
  ASSERT_EQ(lines_.size(), 4u);
  EXPECT_EQ(lines_.back(),
            "NOTE tag=InvalidatePaintCacheCell pane=lib row=4 reason=LIST_COVER_READY");
}

TEST_F(ListPaneInvalidationTest, InvalidationAllocatesNothing) {
  // This sink only counts, because storing the lines would itself allocate.
  PaneNotes::SetLineSink([](const char*) { ++gSinkCalls; });
  PaneNotes::SetFlashNoteHook(nullptr);
  pane_.dirtyTrackRows.reserve(64);
  pane_.dirtyLibraryRows.reserve(64);
  pane_.InvalidatePaintCache("hoverChrome");  // the first note of a reason
  const uint64_t before = gAllocations.load();
  for (int i = 0; i < 1000; ++i) {
    pane_.InvalidatePaintCache("hoverChrome");
    pane_.ClearPaintMarks();
    pane_.InvalidatePaintCacheCell(i % 2 == 0, i % 50, "TRACK_DISPLAY_READY");
    clock_.AdvanceMs(7);  // notes come due again now and then
  }
  EXPECT_EQ(gAllocations.load() - before, 0u);
  EXPECT_GT(gSinkCalls, 2);
}

}  // namespace
