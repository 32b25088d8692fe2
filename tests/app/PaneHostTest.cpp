// The application's side of the list panes: selection by click, Ctrl and Shift, drops that move
// the selection in the play queue, double clicks that play, the library list of the temporary
// list and the saved playlists with their drops and double clicks, the rows' titles and artists
// from the files' tags, and the play marker that follows the playing track.

#include "app/PaneHost.h"
#include "foundation/Localization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/AppMessages.h"
#include "library/LibraryFixture.h"
#include "library/PlayQueue.h"
#include "support/SimWindowHarness.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"
#include "windows/LibraryViewMode.h"
#include "windows/ListPanePaint.h"

namespace {

std::vector<std::u16string> Tracks(int n) {
  std::vector<std::u16string> out;
  for (int i = 0; i < n; ++i) out.push_back(u"/m/" + std::u16string(1, u'a' + i) + u".flac");
  return out;
}

// A host with neither window system nor library, over a queue of eight tracks, a to h. Its
// callbacks only record: played_ keeps the rows asked for and edits_ counts queue changes. The
// host works on queue_ itself, so queue_ is declared before host_ and outlives it.
class PaneHostTest : public ::testing::Test {
 protected:
  PaneHostTest() : store_((dir_ / "playlists").u16string()) {
    queue_.Append(Tracks(8));
    PaneHost::Callbacks callbacks;
    callbacks.play = [this](int32_t index) { played_.push_back(index); };
    callbacks.queueEdited = [this] { ++edits_; };
    host_ = std::make_unique<PaneHost>(nullptr, queue_, nullptr, std::move(callbacks));
  }

  ztest::TempDir dir_;
  // Declared after dir_ because its constructor argument is a path inside that directory.
  PlaylistStore store_;
  PlayQueue queue_;
  std::vector<int32_t> played_;
  int edits_ = 0;
  std::unique_ptr<PaneHost> host_;
};

TEST_F(PaneHostTest, ClicksSelectToggleAndExtend) {
  struct Step {
    int32_t row;
    uint32_t modifiers;
    std::vector<int32_t> want;
  };
  // Each step builds on the selection the previous one left. Row 2 becomes the anchor, Shift on 5
  // fills 2 to 5, Ctrl on 7 adds a separate row, Ctrl on 3 takes one out again, and a plain click
  // on 6 replaces everything.
  const Step steps[] = {
      {2, 0, {2}},
      {5, zwin::kModShift, {2, 3, 4, 5}},
      {7, zwin::kModControl, {2, 3, 4, 5, 7}},
      {3, zwin::kModControl, {2, 4, 5, 7}},
      {6, 0, {6}},
  };
  for (const Step& s : steps) {
    host_->OnTrackRowClick(s.row, s.modifiers);
    EXPECT_EQ(host_->SelectedRows(), s.want) << "row " << s.row;
  }
  // Row 6 is selected but alone, which does not count as a multi-selection; the Shift click on 7
  // makes it one of two.
  EXPECT_FALSE(host_->IsInMultiSelection(6));
  host_->OnTrackRowClick(7, zwin::kModShift);
  EXPECT_TRUE(host_->IsInMultiSelection(6));
}

TEST_F(PaneHostTest, DropsMoveTheSelectionAndKeepItSelected) {
  const std::vector<std::u16string> before = queue_.items;
  host_->OnTrackRowClick(1, 0);
  host_->OnTrackRowClick(2, zwin::kModShift);  // rows 1 and 2
  // The target is an insertion point counted in the order before the move: 6 means in front of the
  // row that was sixth from zero. From a b c d e f g h, moving b and c there gives a d e f b c g
  // h, so the moved rows end at 4 and 5, not 6 and 7.
  host_->DropTracksAt(1, 6);
  EXPECT_EQ(queue_.items,
            (std::vector<std::u16string>{before[0], before[3], before[4], before[5], before[1],
                                         before[2], before[6], before[7]}));
  EXPECT_EQ(host_->SelectedRows(), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(edits_, 1);
  // A drop where the rows stand, a drop of no row and a drop onto a CD list change nothing.
  host_->DropTracksAt(4, 5);
  host_->DropTracksAt(-1, 3);
  // Turns the queue into a CD list. The next drop, of rows 4 and 5 to the top, would reorder an
  // ordinary queue, so an unchanged edit count shows that the kind of list stopped it.
  queue_.SetSourceAudioCd(u"");
  host_->DropTracksAt(4, 0);
  EXPECT_EQ(edits_, 1);
}

TEST_F(PaneHostTest, DoubleClickPlaysTheRow) {
  host_->OnTrackRowDoubleClick(3);
  EXPECT_EQ(played_, std::vector<int32_t>{3});
  EXPECT_EQ(host_->SelectedRows(), std::vector<int32_t>{3});
  // A row past the end is ignored: the play callback is not called a second time.
  host_->OnTrackRowDoubleClick(99);
  EXPECT_EQ(played_.size(), 1u);
}

TEST_F(PaneHostTest, ListKeysMoveTheSelectionAndPlayIt) {
  host_->MoveBrowseSelection(+1);  // nothing selected: the first row
  EXPECT_EQ(host_->SelectedRows(), std::vector<int32_t>{0});
  host_->MoveBrowseSelection(+3);
  EXPECT_EQ(host_->SelectedRows(), std::vector<int32_t>{3});
  host_->MoveBrowseSelection(+99);  // clamped to the last row
  EXPECT_EQ(host_->SelectedRows(), std::vector<int32_t>{7});
  // Steps back from row 7 to row 5, and the play call below must use that row.
  host_->MoveBrowseSelection(-2);
  host_->PlayFocusedBrowseTrack();
  EXPECT_EQ(played_, std::vector<int32_t>{5});
  EXPECT_EQ(host_->TrackListRowCount(), 8);
  EXPECT_FALSE(host_->ListPanesShown());  // no window hosts them
}

TEST_F(PaneHostTest, TheTemporaryListLeadsTheSavedPlaylists) {
  ASSERT_TRUE(store_.Create(u"One", Tracks(2)));
  ASSERT_TRUE(store_.Create(u"Two", Tracks(3)));
  ASSERT_TRUE(store_.Create(u"Three", Tracks(4)));
  host_->SetPlaylistStore(&store_);
  // Reads the rows anew at each call, so the same helper shows the order before and after a drop.
  const auto names = [&] {
    std::vector<std::u16string> out;
    for (const LibraryPaneRow& r : *host_->LibraryRows()) out.push_back(r.displayName);
    return out;
  };
  ASSERT_EQ(host_->LibraryRows()->size(), 4u);
  EXPECT_EQ(host_->LibraryRows()->front().kind, PlaylistSource::Temporary);
  // The temporary row counts the tracks of the current play queue, the eight the fixture appended,
  // and not those of a stored playlist.
  EXPECT_EQ(host_->LibraryRows()->front().trackCount, 8u);
  EXPECT_EQ(names(), (std::vector<std::u16string>{Localize("name.temp_playlist"), u"One", u"Two",
                                                  u"Three"}));
  host_->DropLibraryRowAt(3, 1);  // "Three" before "One"
  EXPECT_EQ(names(), (std::vector<std::u16string>{Localize("name.temp_playlist"), u"Three", u"One",
                                                  u"Two"}));
  // The selection follows the moved playlist to its new row.
  EXPECT_EQ(host_->SelectedLibraryRow(), 1);
  host_->DropLibraryRowAt(1, 0);  // nothing goes above the temporary list
  EXPECT_EQ(names()[1], u"Three");
  // A double click makes the playlist the play queue and plays it.
  host_->OnLibraryRowDoubleClick(2);
  // Row 2 is "One" by now, because "Three" was moved ahead of it, so the queue must hold its two
  // tracks. Reading the row by its old position would give the three tracks of "Two".
  EXPECT_EQ(queue_.items, Tracks(2));
  ASSERT_EQ(played_.size(), 1u);
}

// The panes hosted in a window of the headless window system, over a queue of tagged files.
class HostedPaneTest : public ::testing::Test {
 protected:
  // The window is created, shown and settled before the host is attached to it, so the host starts
  // on a window that is already up. The playerState callback reads state_ at each call, which lets
  // a test change the player's state without a real player.
  HostedPaneTest() {
    harness_.Sim().RegisterClass({"panes", false});
    zwin::WindowParams p;
    p.className = "panes";
    p.rect = {0, 0, 400, 300};
    window_ = harness_.Sim().Create(p, handler_);
    harness_.Sim().Show(window_, zwin::ShowCommand::Show);
    harness_.Settle();
    PaneHost::Callbacks callbacks;
    callbacks.playerState = [this] { return state_; };
    host_ = std::make_unique<PaneHost>(&harness_.Sim(), queue_, nullptr, std::move(callbacks));
    host_->AttachWindow(window_, "playlist");
  }
  // Writes a small FLAC file and returns its path. Block type 0 is the stream info, which FLAC
  // requires first, and type 4 holds the Vorbis comments, given as NAME=value strings; an empty
  // list makes a file with no title or artist.
  std::u16string Tagged(const char* name, const std::vector<std::string>& comments) {
    const std::filesystem::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << tagtest::FlacFile(
        {{0, tagtest::StreamInfoBody()}, {4, tagtest::VorbisCommentBody("zelvo", comments)}},
        tagtest::FlacAudio());
    return tagtest::W(file);
  }
  // Builds the text of a row from what the host knows at this moment, so calling it before and
  // after the lookup shows the change.
  std::u16string Label(int32_t row) {
    PaneTrackRow r;
    EXPECT_TRUE(host_->TrackRow(row, &r));
    return TrackRowLabel(r.path, r.title, r.artist);
  }
  size_t Paints() { return handler_->paints.size(); }

  ztest::TempDir dir_;
  ztest::SimWindowHarness harness_;
  std::shared_ptr<ztest::RecordingHandler> handler_ = std::make_shared<ztest::RecordingHandler>();
  zwin::WindowHandle window_ = 0;
  PlayQueue queue_;
  int32_t state_ = 0;
  std::unique_ptr<PaneHost> host_;
};

TEST_F(HostedPaneTest, TaggedRowsReadTitleAndArtistOnceTheBackgroundLookupAnswers) {
  queue_.Append(
      {Tagged("001 t1.flac", {"TITLE=Blue Hour", "ARTIST=Mira Vale"}), Tagged("t2.flac", {})});
  EXPECT_EQ(Label(0), u"001 t1");  // the file's name until the tags are read
  // Stands in for a real paint of the rows. The answer is expected later as a message to the
  // window, so the test pumps the loop until the recording handler has seen it.
  host_->TrackRowsPainted();
  const auto ready = [&] {
    return std::any_of(handler_->messages.begin(), handler_->messages.end(),
                       [](const auto& m) { return m.message == WM_APP_TRACK_DISPLAYS_READY; });
  };
  ASSERT_TRUE(harness_.Sim().PumpUntil(ready, 10000));
  EXPECT_EQ(Label(0), u"Blue Hour - Mira Vale");
  // A file without title and artist keeps its name as the label even after its tags were read.
  EXPECT_EQ(Label(1), u"t2");
}

TEST_F(HostedPaneTest, ThePlayMarkerFollowsATrackChangeAtOnce) {
  // These paths need not exist: the marker depends on the queue's index and the player's state,
  // not on the files.
  queue_.Append({u"/m/a.flac", u"/m/b.flac", u"/m/c.flac"});
  queue_.index = 0;
  state_ = 1;
  // One row of the sequence: what the queue and player change to, and whether that must repaint.
  // The rows run in order on one host, so each is judged against the one before. In the last, the
  // index moves from 1 to 2 while stopped; no marker is shown, so nothing needs painting.
  struct Step {
    const char* name;
    int32_t index;
    int32_t state;
    bool repaint;
  } const kSteps[] = {
      {"playing starts", 0, 1, true}, {"nothing changed", 0, 1, false},
      {"the next track", 1, 1, true}, {"paused", 1, 2, true},
      {"stopped", 1, 0, true},        {"still stopped", 2, 0, false},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    queue_.index = step.index;
    state_ = step.state;
    // Only paints after this point count. Settle must run before the comparison, since the repaint
    // reaches the handler through the window loop.
    const size_t before = Paints();
    host_->FollowPlayingRow();
    harness_.Settle();
    EXPECT_EQ(Paints() > before, step.repaint);
  }
}

class PaneHostLibraryTest : public libtest::LibraryTest {};

TEST_F(PaneHostLibraryTest, ACategoryRowBecomesThePlayQueue) {
  ASSERT_TRUE(OpenLibrary());
  // Three tracks by two artists, so the artists view has two rows and one of them stands for two
  // tracks.
  Store({libtest::Record(u"/m/a/one.flac", u"One", u"Kit Lane"),
         libtest::Record(u"/m/a/two.flac", u"Two", u"Kit Lane"),
         libtest::Record(u"/m/b/three.flac", u"Three", u"Ode Ray")});
  PlayQueue queue;
  std::vector<int32_t> played;
  PaneHost::Callbacks callbacks;
  callbacks.play = [&](int32_t index) { played.push_back(index); };
  PaneHost host(nullptr, queue, &Lib(), std::move(callbacks));
  host.SwitchToView(kViewArtists);
  const std::vector<LibraryPaneRow>& rows = *host.LibraryRows();
  ASSERT_EQ(rows.size(), 2u);  // a category view has no temporary row
  // Finds the artist by name, so the test does not depend on how the view sorts its rows.
  size_t kit = rows[0].displayName == u"Kit Lane" ? 0 : 1;
  ASSERT_EQ(rows[kit].displayName, u"Kit Lane");
  EXPECT_EQ(rows[kit].trackCount, 2u);
  host.OnLibraryRowDoubleClick(static_cast<int32_t>(kit));
  std::vector<std::u16string> items = queue.items;
  // Sorted in a copy because the test fixes which tracks enter the queue, not their order.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::u16string>{u"/m/a/one.flac", u"/m/a/two.flac"}));
  EXPECT_EQ(queue.sourceName, u"Kit Lane");
  EXPECT_EQ(played, std::vector<int32_t>{0});
}

}  // namespace
