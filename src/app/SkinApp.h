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
class SkinPlayback;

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

  // --- playback (bodies in SkinAppPlayback.cpp)
  // The playback side on the Player given to SetPlayer; null without one.
  SkinPlayback* PlaybackSide();
  void RefreshPlaybackUi() override;
  void CommitPlayCount(bool completed) override;
  void ReportOutputOpenFailure() override;
  void ReportPlaybackInterrupted() override;
  void ShowPendingFormatError() override;
  void PollEphemeralLists() override;
  void SyncWithPlayerTrackSwitch() override;
  void TickListeningTime() override;
  void AddPlayingTime(int64_t ms) override;
  void LogHeartbeat() override;
  bool HandlePlaybackMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
  bool RunTransportCommand(uint32_t command) override;
  void TogglePlayPause();
  bool PlayNext();
  // Once the main window exists: starts the runtime log (heartbeat lines) and routes the
  // transport accelerators (Space, Ctrl+Left/Right, Ctrl+C...) to the window.
  void AttachPlaybackWindow();
  void TrackLineTexts(std::u16string& first, std::u16string& second) override;
  std::u16string ProgressText(int32_t style) override;
  bool StreamLineTexts(std::u16string& bitRate, std::u16string& sampleRate,
                       std::u16string& channels) override;
  bool LcdStatusTexts(std::u16string& kind, std::u16string& mode, std::u16string& rate) override;
  // --- end playback

 private:
  SkinSet skin_;
  Player* player_ = nullptr;
  PlayQueue queue_;
  MainSkinWindow* mainWindow_ = nullptr;
  std::vector<bool> failed_;
  ActionRegistry actions_;  // per queue entry: could not be opened

  // --- playback
  struct PlaybackDeleter {
    void operator()(SkinPlayback* p) const;
  };
  std::unique_ptr<SkinPlayback, PlaybackDeleter> playback_;
  // --- end playback
};
