#pragma once
// The application object for the skinned front end, in its interim form: it owns the loaded skin,
// the Player and the play queue, and gives the main window what it reads and drives (playback,
// the queue's next entry, the session save, shut-down). The controller work replaces the
// operations that are empty here. UI thread unless stated.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/SkinAppSkinState.h"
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

  // Loads the skin at path (empty: the start-up choice, ChooseStartupSkin). A skin that does not
  // load leaves the built-in skin in use; *failure then holds "<path>: <reason>" and the result is
  // false.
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
  // Registers the 46 skin actions in their fixed order (SkinAppActions.cpp).
  void BindActions();

  // --- skins
  // The skins folders listed and resolved in: the program's own unless given (tests).
  void SetSkinFolders(SkinFolders folders);
  const SkinFolders& Folders();
  // The session file the skin choice and the per-skin layouts use (empty: the default one).
  void SetSkinSessionPath(std::u16string path) { skins_.sessionPath = std::move(path); }
  // The settings the skin code reads (font schemes, "windowSnap", "playlistResetDockSide").
  void SetSkinSettings(const AppSettings& settings);
  static std::u16string BuiltInSkinsFolder();
  std::u16string ResolveSkinPath(std::u16string_view id);
  std::vector<std::u16string> ListAvailableSkins();
  // Chooses the skin to start with (the session's, else "Ice", else the first listed, else the
  // built-in one), sets the skin id and returns its path.
  std::u16string ChooseStartupSkin();
  // Drops the current skin and loads the folder or archive at path; false with the reason in the
  // skin's loadError. Callers apply the font overrides after a success.
  bool LoadSkin(const std::u16string& path);
  void ApplySkinFontOverrides();
  // Switches to the listed skin name. A failed switch brings the previous skin back (else the
  // built-in one) and shows why; false then.
  bool ApplySkin(const std::u16string& name) override;
  // Loads the current skin again from disk; a failed reload keeps the skin that was loaded.
  bool ReloadSkin() override;
  void RelayoutAfterSkinChange(bool resetDocking);
  void RefreshDockMetrics();
  // The "--board" insets of a visual scaled to the main window's monitor.
  DockInsets ScaledBoardInsets(std::string_view visualId);
  void ApplyLayoutScale(float oldScale, float newScale, const zwin::ScreenRect* target);
  void RestoreLayoutScale(float savedScale);
  void RefitToMonitor(zwin::WindowHandle window = 0);
  bool HasEqSkinWindow();
  bool IsLyricsEmbeddedInMain();
  bool HasSeparateLyricsWindow();
  // False for a network stream; else whether the skin has somewhere to show lyrics.
  bool CanShowLyrics();
  bool IsActionChecked(std::string_view action) override;
  void CycleMode(const ActionContext& context);
  const std::u16string& SkinId() const { return skins_.skinId; }
  SkinAppSkinState& SkinState() { return skins_; }

 private:
  // Opens and plays entries from index on until one starts; false when none did.
  bool StartFrom(int32_t index);

  SkinSet skin_;
  Player* player_ = nullptr;
  PlayQueue queue_;
  MainSkinWindow* mainWindow_ = nullptr;
  std::vector<bool> failed_;
  ActionRegistry actions_;  // per queue entry: could not be opened

  // --- skins
  void BindSkinActions();
  // The settings given, else settings.json read once.
  const AppSettings& SkinSettings();
  void ShowSkinMessage(const std::u16string& text, const std::u16string& caption, bool error);
  // The main window's place and the loaded skin's pane sizes into a session record (top-level
  // fields and the entry of the current skin id); SaveSkinLayout writes them to the session file.
  void CaptureSkinLayout(SessionState& session);
  void SaveSkinLayout();
  // Loads the built-in skin after every other attempt failed, so the windows never go blank.
  bool LoadBuiltInSkinAsLastResort();
  void SetQueueMode(PlayMode mode);
  void StepQueueMode(PlayMode next);
  SkinAppSkinState skins_;
};
