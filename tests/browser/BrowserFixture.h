#pragma once
// A library browser over a fresh media library (LibraryTest), a play queue, list snapshots, a
// playlist store in a temporary folder and a host that records what the browser asks of the
// application.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "browser/LibraryBrowser.h"
#include "foundation/TrackStats.h"
#include "library/LibraryFixture.h"
#include "library/PlaylistStore.h"
#include "support/TempDir.h"

namespace browsertest {

struct Message {
  std::string caption;
  std::u16string text;
  bool warning = false;
};

class RecordingHost : public BrowseHost {
 public:
  std::vector<int32_t> played;
  int stops = 0;
  int restarts = 0;
  int sessionSaves = 0;
  bool playerActive = false;
  bool libraryVisible = true;
  bool secondVisible = false;
  int32_t firstScope = 0;
  int32_t secondScope = 0;
  int32_t rowsPerPage = 10;
  std::set<std::u16string> missing;
  std::vector<Message> messages;
  // The progress stage (0 filtering, 1 adding, 2 saving) whose pump reports a cancel; -1 none.
  int64_t cancelAtStage = -1;
  std::vector<int64_t> stages;
  int progressWindows = 0;
  int playerCloses = 0;
  int mediumHalts = 0;
  int cdLookups = 0;
  // The answer to every question, the questions asked, the rows a rename was opened on, the
  // application's clock.
  bool answer = true;
  std::vector<std::u16string> questions;
  std::vector<int32_t> renames;
  uint64_t nowMs = 0;
  int waitCursors = 0;      // shown minus taken away
  int32_t playerState = 0;  // 0 stopped, 1 playing, 2 paused
  bool hasTrack = false;
  int halts = 0;
  int loads = 0;
  // The queue's current entry at each load (empty without one); set when queue is given.
  const PlayQueue* queue = nullptr;
  std::vector<std::u16string> loadedEntries;

  void PlayAtIndex(int32_t index) override { played.push_back(index); }
  void StopPlayback() override { ++stops; }
  bool PlayerActive() override { return playerActive; }
  void RestartCurrentAtPosition() override { ++restarts; }
  void SaveSession() override { ++sessionSaves; }
  void ClosePlayer() override { ++playerCloses; }
  void HaltForGoneMedium() override { ++mediumHalts; }
  void LookupCdMetadata() override { ++cdLookups; }
  bool IsMissingLocalFile(std::u16string_view path) override {
    return missing.contains(std::u16string(path));
  }
  void ShowMessage(const char* caption, const std::u16string& text, bool warning) override {
    messages.push_back({caption, text, warning});
  }
  bool AskYesNo(const char*, const std::u16string& text) override {
    questions.push_back(text);
    return answer;
  }
  bool BeginLibraryInlineRename(int32_t row) override {
    renames.push_back(row);
    return true;
  }
  uint64_t NowMs() override { return nowMs; }
  void ProgressOpen(const std::u16string&, const std::u16string&) override { ++progressWindows; }
  void ProgressUpdate(int64_t done, int64_t, const std::u16string&) override {
    stages.push_back(done);
  }
  bool ProgressPump() override { return stages.empty() || stages.back() != cancelAtStage; }
  bool PanesShown() override { return true; }
  bool LibraryPaneVisible() override { return libraryVisible; }
  bool SecondLibraryPaneVisible() override { return secondVisible; }
  int32_t LibraryScopeOfRole(std::string_view role) override {
    return role == LibraryBrowser::kSecondLibraryRole ? secondScope : firstScope;
  }
  int32_t RowsPerPage(bool) override { return rowsPerPage; }
  void SetWaitCursor(bool wait) override { waitCursors += wait ? 1 : -1; }
  int32_t PlayerState() override { return playerState; }
  bool PlayerHasTrack() override { return hasTrack; }
  void HaltPlayer() override { ++halts; }
  void LoadCurrentEntry() override {
    ++loads;
    if (!queue) return;
    const bool valid = queue->index >= 0 && static_cast<size_t>(queue->index) < queue->items.size();
    loadedEntries.push_back(valid ? queue->items[static_cast<size_t>(queue->index)] : u"");
  }
};

// "/m/<name>.flac" for each name.
inline PathList Paths(std::initializer_list<const char*> names) {
  PathList out;
  for (const char* n : names) out.push_back(u"/m/" + Utf8ToWide(n) + u".flac");
  return out;
}

// n paths "/m/<prefix>NNN.flac".
inline PathList NumberedPaths(const std::string& prefix, int n) {
  PathList out;
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d", i);
    out.push_back(Utf8ToWide("/m/" + prefix + name + ".flac"));
  }
  return out;
}

// A track of an album by an artist.
inline MediaLibrary::TrackRecord AlbumTrack(const std::u16string& path,
                                            const std::u16string& artist,
                                            const std::u16string& album) {
  MediaLibrary::TrackRecord r = libtest::Record(path, u"Title", artist);
  AssignSharedText(r.tags.album, std::u16string(album));
  return r;
}

class BrowserTest : public libtest::LibraryTest {
 protected:
  BrowserTest() : store_((dir_ / "playlists").u16string()), browser_(queue_, lists_, host_) {
    browser_.SetPlaylistStore(&store_);
    host_.queue = &queue_;
  }

  // The library opened and given to the browser.
  void UseLibrary() {
    ASSERT_TRUE(OpenLibrary());
    browser_.SetLibrary(&Lib());
  }
  // A saved playlist with the paths; its id.
  std::string SavePlaylist(const std::u16string& name, const PathList& items) {
    std::string id;
    EXPECT_TRUE(store_.Create(name, items, &id)) << store_.LastError();
    return id;
  }
  PathList StoredItems(const std::string& id) {
    PlaylistStore fresh(store_.Directory());
    fresh.Load();
    SavedPlaylist p;
    EXPECT_TRUE(fresh.ReadPlaylist(id, p)) << fresh.LastError();
    return p.items.ToVector();
  }
  // The queue plays the list as the temporary list.
  void PlayTemporary(const PathList& items, int32_t index = 0) {
    ASSERT_TRUE(queue_.SetTemporaryList(items, index, PlayMode::Sequential));
    queue_.SetSourceTemporary(u"");
  }
  int32_t RowOf(PlaylistSource kind, const std::u16string& name = {}) {
    const std::vector<LibraryPaneRow>& rows = browser_.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].kind == kind && (name.empty() || rows[i].displayName == name))
        return static_cast<int32_t>(i);
    }
    return -1;
  }

  ztest::TempDir dir_;
  PlaylistStore store_;
  PlayQueue queue_;
  ListSnapshots lists_;
  RecordingHost host_;
  LibraryBrowser browser_;
};

}  // namespace browsertest
