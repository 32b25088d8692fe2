#pragma once
// The application object for the skinned front end, in its interim form: it owns the loaded skin,
// the Player and the play queue, and gives the main window what it reads and drives (playback,
// the queue's next entry, the session save, shut-down). The controller work replaces the
// operations that are empty here. UI thread unless stated.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/PlayQueue.h"
#include "skin/SkinSet.h"
#include "windows/MainWindowHost.h"

class Player;
class MainSkinWindow;

class SkinApp final : public MainWindowHost {
 public:
  // The built-in skin's folder name below the executable's "skins" folder.
  static constexpr char16_t kBuiltInSkin[] = u"kelvaro-ink-jade";

  SkinApp();
  ~SkinApp() override;
  SkinApp(const SkinApp&) = delete;
  SkinApp& operator=(const SkinApp&) = delete;

  // The one application object while it exists (null otherwise).
  static SkinApp* Instance();

  // Loads the skin at path (empty: the built-in one). A skin that does not load leaves the
  // built-in skin in use; *failure then holds "<path>: <reason>" and the result is false.
  bool LoadSkin(const std::u16string& path, std::u16string* failure);
  // Uses this Player (the entry makes it with its output options); the app does not own it.
  void SetPlayer(Player* player);
  // Fills the queue with the locations, skipping those that cannot be opened (one log line each
  // to err); the index of the first entry or -1.
  int32_t OpenFiles(const std::vector<std::u16string>& paths) override;
  void SetMainWindow(MainSkinWindow* window) { mainWindow_ = window; }
  MainSkinWindow* MainWindow() const { return mainWindow_; }

  static std::u16string BuiltInSkinPath();

  // --- MainWindowHost
  SkinSet* Skin() override { return &skin_; }
  MainWindowPlayback Playback() override;
  bool TakeUiRefresh() override;
  void Play() override;
  void Pause() override;
  void StopPlayback() override;
  void PlayAtIndex(int32_t index, int32_t reason) override;
  void PlayPrevious() override;
  bool Seek(double seconds) override;
  bool AdvanceAtTrackEnd() override;
  int32_t QueueIndex() const override { return queue_.index; }
  void OnPlaybackAborted() override;
  void Shutdown() override;
  std::u16string NowPlayingTitleText() override;

  bool DispatchAction(const ActionContext& context) override {
    return actions_.Dispatch(context);
  }

  PlayQueue& Queue() { return queue_; }
  ActionRegistry& Actions() { return actions_; }
  // Registers the skin actions this front end serves (transport and window buttons).
  void BindActions();

  // --- dialogs
  // The open-files command (menu 40001, Ctrl+O): the file chooser for the main window; the chosen
  // files are opened and the first plays. False when nothing was chosen.
  bool OpenFilesCommand();
  // The open-folder command (menu 40002): the folder chooser, the deep scan of the folder with
  // the progress window, then as OpenFilesCommand. False when nothing was chosen or found, or
  // the scan was cancelled.
  bool OpenFolderCommand();
  // The open-URL command (menu 40006): the URL prompt with the URLs opened before in this run;
  // the URL is opened and plays. False on Cancel or an empty URL.
  bool OpenUrlCommand();
  // The M3U import command (menu 40029): the list chooser, then the list's entries are read
  // with the progress window and opened. False on Cancel, a cancelled read or an empty list.
  bool ImportM3uCommand();
  // The M3U8 export command (menu 40037): the save chooser (".m3u8" added to a bare name, an
  // existing file replaced only after the user agreed), then the queue written atomically.
  bool ExportM3u8Command();

 private:
  // Opens and plays entries from index on until one starts; false when none did.
  bool StartFrom(int32_t index);

  SkinSet skin_;
  Player* player_ = nullptr;
  PlayQueue queue_;
  MainSkinWindow* mainWindow_ = nullptr;
  std::vector<bool> failed_;
  ActionRegistry actions_;  // per queue entry: could not be opened

  // --- dialogs
  // Opens the paths and plays the first; false when none could be opened.
  bool OpenAndPlay(const std::vector<std::u16string>& paths);
  std::vector<std::u16string> urlHistory_;  // the URL prompt's list, latest first
};
