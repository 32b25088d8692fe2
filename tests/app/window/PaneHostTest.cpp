// The application's side of the list panes: the track list shows the browsing's list (selection,
// drops that move the playing list, double clicks that play), the library list the temporary list
// and the saved playlists or a category view; drops on the track list reach the shown list's
// store through the media intake; a deleted track leaves the lists only when its folder is there.
// The rows show the files' titles and artists, and the play marker follows the playing track.

#include "app/window/PaneHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/intake/AppIntake.h"
#include "browser/TrackDisplayCache.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "library/LibraryFixture.h"
#include "library/PlayQueue.h"
#include "library/TrackDurationCache.h"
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

std::vector<std::u16string> Names(const std::vector<LibraryPaneRow>& rows) {
  std::vector<std::u16string> out;
  for (const LibraryPaneRow& r : rows) out.push_back(r.displayName);
  return out;
}

class PaneHostTest : public ::testing::Test {
 protected:
  PaneHostTest() : store_((dir_ / "playlists").u16string()) {
    queue_.Append(Tracks(8));
    queue_.SetSourceTemporary(u"");
    PaneHost::Callbacks callbacks;
    callbacks.play = [this](int32_t index) { played_.push_back(index); };
    callbacks.queueEdited = [this] { ++edits_; };
    host_ = std::make_unique<PaneHost>(nullptr, queue_, nullptr, std::move(callbacks), &lists_);
    host_->SetPlaylistStore(&store_);
  }

  ztest::TempDir dir_;
  PlaylistStore store_;
  PlayQueue queue_;
  ListSnapshots lists_;
  std::vector<int32_t> played_;
  int edits_ = 0;
  std::unique_ptr<PaneHost> host_;
};

TEST_F(PaneHostTest, TheTrackListShowsThePlayingListAndClicksSelectIt) {
  ASSERT_EQ(host_->TrackCount(), 8);
  PaneTrackRow row;
  ASSERT_TRUE(host_->TrackRow(3, &row));
  EXPECT_EQ(row.path, u"/m/d.flac");
  struct Step {
    int32_t row;
    uint32_t modifiers;
    std::vector<int32_t> want;
  };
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
  EXPECT_FALSE(host_->IsInMultiSelection(6));
  host_->OnTrackRowClick(7, zwin::kModShift);
  EXPECT_TRUE(host_->IsInMultiSelection(6));
  host_->OnTrackRowDoubleClick(3);
  EXPECT_EQ(played_, std::vector<int32_t>{3});
  host_->OnTrackRowDoubleClick(99);
  EXPECT_EQ(played_.size(), 1u);
}

// The footer gives lengths, never a list's name: the focused track's and the shown list's total,
// in any interface language.
TEST_F(PaneHostTest, TheFooterGivesTheFocusedTracksLengthAndTheListsTotal) {
  const std::vector<std::u16string> tracks = Tracks(8);
  for (size_t i = 0; i < 3; ++i) host_->Durations().Store(tracks[i], 10.0 * (i + 1));
  EXPECT_EQ(host_->FooterText(), u"0:10 / 1:00")
      << "the current entry; unknown lengths add nothing";
  host_->OnTrackRowClick(1, 0);
  for (const char* language : {"en-US", "zh-CN"}) {
    SetUiLanguage(language);
    EXPECT_EQ(host_->FooterText(), u"0:20 / 1:00") << language;
  }
  SetUiLanguage("en-US");
  // A track added to the list counts at the next paint.
  const std::u16string added = u"/m/added.flac";
  host_->Durations().Store(added, 3600);
  queue_.Append({added});
  host_->NotifyPlaylistChanged();
  EXPECT_EQ(host_->FooterText(), u"0:20 / 1:01:00");
}

TEST_F(PaneHostTest, DropsMoveTheSelectionInThePlayingList) {
  const std::vector<std::u16string> before = queue_.items.ToVector();
  host_->OnTrackRowClick(1, 0);
  host_->OnTrackRowClick(2, zwin::kModShift);  // rows 1 and 2
  host_->DropTracksAt(1, 6);
  const std::vector<std::u16string> want = {before[0], before[3], before[4], before[5],
                                            before[1], before[2], before[6], before[7]};
  EXPECT_EQ(queue_.items, want);
  EXPECT_EQ(host_->Browser().Browse().rows, want);
  EXPECT_EQ(host_->SelectedRows(), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(edits_, 1);
  // A drop where the rows stand and a drop of no row change nothing.
  host_->DropTracksAt(4, 5);
  host_->DropTracksAt(-1, 3);
  EXPECT_EQ(edits_, 1);
}

TEST_F(PaneHostTest, ASavedPlaylistDoubleClickedKeepsTheTemporaryListAside) {
  ASSERT_TRUE(store_.Create(u"One", Tracks(2)));
  ASSERT_TRUE(store_.Create(u"Two", Tracks(3)));
  ASSERT_TRUE(store_.Create(u"Three", Tracks(4)));
  host_->RebuildLibraryPaneRows(false);
  const std::u16string temp = Localize("name.temp_playlist");
  ASSERT_EQ(Names(*host_->LibraryRows()),
            (std::vector<std::u16string>{temp, u"One", u"Two", u"Three"}));
  EXPECT_EQ(host_->LibraryRows()->front().trackCount, 8u);
  host_->DropLibraryRowAt(3, 1);  // "Three" before "One"
  EXPECT_EQ(Names(*host_->LibraryRows()),
            (std::vector<std::u16string>{temp, u"Three", u"One", u"Two"}));
  EXPECT_EQ(host_->SelectedLibraryRow(), 1);
  host_->DropLibraryRowAt(1, 0);  // nothing goes above the temporary list
  EXPECT_EQ(Names(*host_->LibraryRows())[1], u"Three");

  queue_.index = 5;
  host_->OnLibraryRowDoubleClick(2);  // "One"
  EXPECT_EQ(queue_.items, Tracks(2));
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Saved);
  EXPECT_EQ(played_, std::vector<int32_t>{0});
  EXPECT_EQ(host_->TrackCount(), 2);
  // The temporary list waits with its tracks and entry, and comes back with them.
  EXPECT_EQ(lists_.temporary.items, Tracks(8));
  EXPECT_EQ(lists_.temporary.index, 5);
  host_->OnLibraryRowDoubleClick(0);
  EXPECT_EQ(queue_.items, Tracks(8));
  EXPECT_EQ(queue_.index, 5);
}

TEST_F(PaneHostTest, AFileDroppedOnAPlayingSavedPlaylistReachesItsFile) {
  // A file the intake takes for FLAC (its signature and enough bytes).
  const std::u16string dropped = (dir_ / "new.flac").u16string();
  ztest::WriteFile(dir_ / "new.flac", "fLaC" + std::string(252, '\0'));
  std::string id;
  ASSERT_TRUE(store_.Create(u"Road", Tracks(2), &id));
  host_->RebuildLibraryPaneRows(false);
  host_->OnLibraryRowDoubleClick(1);
  ASSERT_EQ(queue_.sourceId, id);

  AppIntake::Hooks hooks;
  hooks.browser = [this]() -> LibraryBrowser* { return &host_->Browser(); };
  AppIntake intake(queue_, hooks, &lists_);
  intake.Media().HandleListDrop({dropped}, false);
  std::vector<std::u16string> want = Tracks(2);
  want.push_back(dropped);
  EXPECT_EQ(queue_.items, want);
  PlaylistStore reread(store_.Directory());
  reread.Load();
  SavedPlaylist stored;
  ASSERT_TRUE(reread.ReadPlaylist(id, stored));
  EXPECT_EQ(stored.items, want);
}

TEST_F(PaneHostTest, ADeletedTrackLeavesTheListsOnlyFromAFolderThatIsThere) {
  ztest::WriteFile(dir_ / "album" / "gone.flac", "x");
  const std::u16string gone = (dir_ / "album" / "gone.flac").u16string();
  const std::u16string unreachable = (dir_ / "unplugged" / "kept.flac").u16string();
  std::vector<std::u16string> items = {gone, unreachable, u"/m/z.flac"};
  ASSERT_TRUE(queue_.SetTemporaryList(items, 0, PlayMode::Sequential));
  host_->NotifyPlaylistChanged();
  std::filesystem::remove(dir_ / "album" / "gone.flac");
  // The folder of the second track is gone with its volume: the track is unreachable, not deleted.
  EXPECT_FALSE(host_->RemoveTrackEverywhere(unreachable));
  host_->OnTrackRowClick(1, 0);
  EXPECT_EQ(queue_.items.size(), 3u);
  EXPECT_TRUE(host_->RemoveTrackEverywhere(gone));
  EXPECT_EQ(queue_.items, (std::vector<std::u16string>{unreachable, u"/m/z.flac"}));
  EXPECT_EQ(host_->TrackCount(), 2);
}

class PaneHostLibraryTest : public libtest::LibraryTest {};

TEST_F(PaneHostLibraryTest, ACategoryRowBecomesThePlayQueueAndUnknownValuesAreNamed) {
  SetUiLanguage("en-US");
  ASSERT_TRUE(OpenLibrary());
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
  ASSERT_EQ(Names(rows), (std::vector<std::u16string>{u"Kit Lane", u"Ode Ray"}));
  EXPECT_EQ(rows[0].trackCount, 2u);
  host.OnLibraryRowDoubleClick(0);
  std::vector<std::u16string> items = queue.items.ToVector();
  EXPECT_EQ(items, (std::vector<std::u16string>{u"/m/a/one.flac", u"/m/a/two.flac"}));
  EXPECT_EQ(queue.sourceKind, PlaylistSource::Category);
  EXPECT_EQ(queue.sourceName, u"Kit Lane");
  EXPECT_EQ(played, std::vector<int32_t>{0});
  // No track has an album: the albums view names the empty value in the interface language.
  host.SwitchToView(kViewAlbums);
  ASSERT_EQ(host.LibraryRows()->size(), 1u);
  EXPECT_EQ(host.LibraryRows()->front().displayName, u"Unknown album");
  SetUiLanguage("zh-CN");
}

// The panes hosted in a window of the headless window system.
class HostedPaneTest : public ::testing::Test {
 protected:
  HostedPaneTest() {
    harness_.Sim().RegisterClass({"panes", false});
    zwin::WindowParams p;
    p.className = "panes";
    p.rect = {0, 0, 400, 300};
    window_ = harness_.Sim().Create(p, handler_);
    harness_.Sim().Show(window_, zwin::ShowCommand::Show);
    harness_.Settle();
  }
  // The host over the queue as it stands, in the window.
  void Open() {
    queue_.SetSourceTemporary(u"");
    PaneHost::Callbacks callbacks;
    callbacks.playerState = [this] { return state_; };
    host_ =
        std::make_unique<PaneHost>(&harness_.Sim(), queue_, nullptr, std::move(callbacks), &lists_);
    host_->AttachWindow(window_, "playlist");
  }
  std::u16string Tagged(const char* name, const std::vector<std::string>& comments) {
    const std::filesystem::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << tagtest::FlacFile(
        {{0, tagtest::StreamInfoBody()}, {4, tagtest::VorbisCommentBody("zelvo", comments)}},
        tagtest::FlacAudio());
    return tagtest::W(file);
  }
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
  ListSnapshots lists_;
  int32_t state_ = 0;
  std::unique_ptr<PaneHost> host_;
};

TEST_F(HostedPaneTest, TaggedRowsReadTitleAndArtistOnceTheBackgroundLookupAnswers) {
  queue_.Append(
      {Tagged("001 t1.flac", {"TITLE=Blue Hour", "ARTIST=Mira Vale"}), Tagged("t2.flac", {})});
  Open();
  EXPECT_EQ(Label(0), u"001 t1");  // the file's name until the tags are read
  host_->TrackRowsPainted();
  const auto ready = [&] {
    return std::any_of(handler_->messages.begin(), handler_->messages.end(),
                       [](const auto& m) { return m.message == WM_APP_TRACK_DISPLAYS_READY; });
  };
  ASSERT_TRUE(harness_.Sim().PumpUntil(ready, 10000));
  EXPECT_EQ(Label(0), u"Blue Hour - Mira Vale");
  EXPECT_EQ(Label(1), u"t2");
}

TEST_F(HostedPaneTest, TheReadyMessageDrawsAgainOnlyTheVisibleRowsItsTextsArrivedFor) {
  queue_.Append({Tagged("a.flac", {"TITLE=A"}), Tagged("b.flac", {"TITLE=B"}),
                 Tagged("c.flac", {"TITLE=C"}), Tagged("d.flac", {"TITLE=D"})});
  Open();
  ListPaneState& pane = host_->View().Main();
  pane.trackVisibleRows = 1;  // rows 0 and 1 show (a part of the next counts)
  for (int32_t row = 0; row < 4; ++row) Label(row);
  host_->TrackRowsPainted();
  ASSERT_TRUE(harness_.Sim().PumpUntil([&] { return !host_->Displays().PrefetchDue(); }, 10000));
  pane.ClearPaintMarks();
  host_->OnTrackDisplaysReady();
  EXPECT_EQ(pane.dirtyTrackRows, (std::vector<int32_t>{0, 1}));
  // The set was taken: scrolled down, nothing arrived for rows 2 and 3 since.
  pane.ClearPaintMarks();
  pane.topTrackRow = 2;
  host_->OnTrackDisplaysReady();
  EXPECT_TRUE(pane.dirtyTrackRows.empty());
}

TEST_F(HostedPaneTest, ThePlayMarkerFollowsATrackChangeAtOnce) {
  queue_.Append({u"/m/a.flac", u"/m/b.flac", u"/m/c.flac"});
  queue_.index = 0;
  Open();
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
    if (step.state != 0) {
      ASSERT_EQ(host_->PlayingRow(), step.index);
    }
    const size_t before = Paints();
    host_->FollowPlayingRow();
    harness_.Settle();
    EXPECT_EQ(Paints() > before, step.repaint);
  }
}

}  // namespace
