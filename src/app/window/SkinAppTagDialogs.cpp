// The tag editor and the track properties window opened from the application's commands.
#include <memory>
#include <string>
#include <vector>

#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "dialogs/ProgressWindow.h"
#include "dialogs/TagEditorDialog.h"
#include "dialogs/TrackPropertiesDialog.h"
#include "engine/Player.h"
#include "library/MediaLibrary.h"
#include "windows/MainSkinWindow.h"

namespace {

// The editor's view of the application: settings, the play queue, the player and the track list.
class AppTagEditorHost final : public TagEditorHost {
 public:
  // The player and the panes are borrowed and may be null: the methods that use them test first
  // and answer with an empty text, 0, -1 or nothing done. The host must not outlive the SkinApp it
  // refers to.
  AppTagEditorHost(SkinApp& app, Player* player, PaneHost* panes, zwin::WindowHandle owner)
      : app_(app), player_(player), panes_(panes), owner_(owner) {}

  AppSettings Settings() const override { return app_.Settings(); }
  zwin::WindowHandle OwnerWindow() const override { return owner_; }
  std::u16string QueueCurrentPath() const override {
    const PlayQueue& q = app_.Queue();
    // The negative test comes before the cast to size_t, and both come before CurrentItem. With 3
    // items, an index of -1 or 3 gives an empty path.
    return q.index >= 0 && static_cast<size_t>(q.index) < q.items.size() ? q.CurrentItem() : u"";
  }
  bool ReadTrackTags(const std::u16string& path, TrackTags& out) override {
    return app_.ReadTrackTags(path, out);
  }
  bool ReadTagsForEditor(const std::u16string& path, TrackTags& out) override {
    return app_.ReadTagsForEditor(path, out);
  }
  bool StoreTagsInLibrary(const std::u16string& path, const TrackTags& tags) override {
    return app_.StoreTagsInLibrary(path, tags);
  }
  bool FindLibraryTags(const std::u16string& path, TrackTags& out) override {
    return app_.FindLibraryTags(path, out);
  }
  void ReleaseTrackForTagWrite(const std::u16string& path) override {
    app_.ReleaseTrackForTagWrite(path);
  }
  // The flag arrives in SkinApp as its refresh argument; whether playback goes on is decided by
  // the state noted at the release.
  void ReopenAfterTagWrite(bool resume) override { app_.ReopenAfterTagWrite(resume); }
  void OnTrackTagsWritten(const std::u16string& path, bool refreshNowPlaying,
                          bool fileWritten) override {
    // The flags go by position: SkinApp takes the second argument as lyricsChanged and the third
    // as refreshLibrary.
    app_.OnTrackTagsWritten(path, refreshNowPlaying, fileWritten);
  }
  void RenameTrackPath(const std::u16string& from, const std::u16string& to) override {
    app_.RenameTrackPath(from, to);
  }
  std::u16string PlayingPath() const override { return player_ ? player_->CurrentPath() : u""; }
  TrackInfo PlayingTrackInfo() const override {
    return player_ ? player_->CurrentTrackInfo() : TrackInfo{};
  }

  int64_t BrowseRowCount() override { return panes_ ? panes_->Browser().Browse().RowCount() : 0; }
  int64_t BrowseCurrentRow() override { return panes_ ? panes_->Browser().Browse().focusRow : -1; }
  // Among the loaded rows (a paged list is not paged in whole for this).
  int64_t BrowseRowOf(const std::u16string& path) override {
    if (!panes_ || path.empty()) return -1;
    const BrowseState& b = panes_->Browser().Browse();
    for (size_t i = 0; i < b.rows.size(); ++i) {
      // The loaded rows are a window into the list, so the index is shifted by its start: a match
      // at index 5 with windowStart 200 is row 205. A path outside the window gives -1 even if the
      // full list has it.
      if (b.rows[i] == path) return static_cast<int64_t>(b.windowStart + i);
    }
    return -1;
  }
  std::u16string BrowsePathAt(int64_t row) override {
    return panes_ ? panes_->Browser().BrowsePathAt(row) : u"";
  }
  // Makes one row the whole selection, with anchor and focus on it. The state is set before the
  // browser is asked to scroll and to notify, so both work from the new selection. The row is
  // stored without a range check; callers pass a row that exists.
  void SelectBrowseRow(int64_t row) override {
    if (!panes_) return;
    LibraryBrowser& browser = panes_->Browser();
    BrowseState& b = browser.Browse();
    b.selectedRows = {static_cast<int32_t>(row)};
    b.anchorRow = b.focusRow = static_cast<int32_t>(row);
    browser.EnsureBrowseTrackVisible(row);
    browser.NotifyPlaylistChrome();
  }
  void RemoveTrackEverywhere(const std::u16string& path) override {
    if (panes_) panes_->Browser().RemoveTrackEverywhere(path);
  }

 private:
  SkinApp& app_;
  Player* player_;
  PaneHost* panes_;
  zwin::WindowHandle owner_;
};

}  // namespace

bool SkinApp::FindLibraryTags(const std::u16string& path, TrackTags& out) {
  MediaLibrary* library = TrackLibrary();
  if (!library) return false;
  MediaLibrary::TrackRecord row;
  const std::u16string key = StableTrackKey(path);
  // The stable key is tried first, then the path as given. A CD track without a disc id has an
  // empty key, so for it only the second lookup runs. The output is left untouched when neither
  // finds a row.
  if ((key.empty() || !library->FindTrack(key, row)) && !library->FindTrack(path, row))
    return false;
  out = row.tags;
  return true;
}

// The host takes the player, the panes and the window handle as they are now, so a new one is made
// for each edit command and not kept between them.
std::unique_ptr<TagEditorHost> SkinApp::MakeTagEditorHost() {
  return std::make_unique<AppTagEditorHost>(*this, player_, panes_.get(),
                                            mainWindow_ ? mainWindow_->Hwnd() : 0);
}

void SkinApp::EditTagsCommand() {
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  // Registered before a dialog opens. The callback works out the list of windows when it is
  // called, so windows opened later are included.
  SetDialogAppWindows([this] { return DialogModalWindows(); });
  const std::unique_ptr<TagEditorHost> host = MakeTagEditorHost();
  const std::vector<std::u16string> targets = TrackCommandTargets();
  if (targets.size() > 1) {
    TagEditorDialog::ShowBatch(*host, owner, targets);
  } else {
    // Without any target the single editor still opens, with an empty path; the batch editor is
    // used from two tracks up.
    TagEditorDialog::Show(*host, owner, targets.empty() ? u"" : targets.front());
  }
}

// Shows the properties of the first target only, and does nothing when there is none.
void SkinApp::TrackPropertiesCommand() {
  const std::vector<std::u16string> targets = TrackCommandTargets();
  if (targets.empty()) return;
  const std::u16string& path = targets.front();
  TrackInfo playing;
  // The player's live details are handed over only when its open path is exactly this one;
  // otherwise the dialog gets a null pointer. They sit in a local copy, so that pointer is valid
  // only until this method returns.
  const bool open = player_ && player_->CurrentPath() == path;
  if (open) playing = player_->CurrentTrackInfo();
  SetDialogAppWindows([this] { return DialogModalWindows(); });
  ShowTrackPropertiesDialog(mainWindow_ ? mainWindow_->Hwnd() : 0, path, open ? &playing : nullptr);
}
