#pragma once
// The skinned front end's menus: the popup menu presenter drawn in the loaded skin's menu colours,
// the main menu (a right click on the main window, the skin's menu button), the tray icon with its
// menu, and the routing of the chosen commands to the application. A hidden window of its own
// owns the tray's menus and takes everything down before the window system goes. UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/WindowSystem.h"
#include "windows/MainWindowCommands.h"
#include "windows/MenuEngine.h"
#include "windows/MenuMainWindow.h"
#include "windows/TrayIcon.h"

class SkinApp;
struct PixelImage;

class SkinAppMenus final : public MainCommandTarget {
 public:
  SkinAppMenus(SkinApp& app, zwin::WindowSystem& system);
  ~SkinAppMenus() override;
  SkinAppMenus(const SkinAppMenus&) = delete;
  SkinAppMenus& operator=(const SkinAppMenus&) = delete;

  // Makes the hidden owner window, reads the menu look and adds the tray icon (no tray without a
  // watcher on the session bus). False when the owner window cannot be made.
  bool Start();
  // Reads the menu colours of the loaded skin again (after a skin change).
  void RefreshLook();
  // The main menu at a screen point; the chosen command runs before this returns.
  void ShowMainMenu(zwin::Point screen);
  // The tray icon's menu at a screen point.
  void ShowTrayMenu(zwin::Point screen);
  // A command of the menus, the tray menu or the accelerators.
  void RunCommand(uint32_t command);
  // What the main menu shows now (the lyrics items left off).
  MainMenuInput SnapshotMainMenu();

  PopupMenuPresenter& Presenter() { return *presenter_; }
  // The hidden owner window; 0 before Start or after it went.
  zwin::WindowHandle OwnerWindow() const { return owner_; }
  TrayIcon& Tray() { return tray_; }
  // Told every command routed (tests, the runtime log).
  std::function<void(uint32_t command)> commandRouted;

  // --- MainCommandTarget
  size_t SkinCount() override;
  size_t DspScriptCount() override;
  size_t UiScriptCount() override;
  void ApplySkin(size_t index) override;
  void LoadDspScript(size_t index) override;
  void LoadUiScript(size_t index) override;
  bool SwitchKsDevice(size_t index) override;
  void PostExit() override;
  void ReleaseSeekPreview() override {}
  void InvalidateMain() override;
  void InvalidateLyricsWindow() override {}
  void RestoreFromTray() override;
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageIcon icon) override;
  void RunOperation(uint32_t command, int64_t argument) override;
  std::u16string FindText() override;
  bool FindInLibrary(const std::u16string& text) override;
  bool HasPlayer() override;
  bool IsPlaying() override;
  bool QueueNext(size_t* newIndex) override;
  bool HasCurrentQueueItem() override;
  int SelectedLeftRow() override;
  void SetChannelMode(int mode) override;
  int OutputBackend() override;
  bool OutputExclusive() override;
  int OutputChoice() override;
  bool SetOutputMode(int mode) override;
  bool SetExclusive(bool exclusive) override;
  bool ReopenOutputAtPosition() override;
  bool SwitchToDsdNativeBackend() override;
  void SetPlayerOutputModeValue(int value) override;
  std::u16string PlayerLastError() override;
  std::u16string PlayerOutputFailureText() override;
  void AfterOutputSwitch() override;
  void RefreshPlaybackUi() override;
  void ShowAudioOutputMessage(const std::u16string& text, const std::u16string& caption) override {
    ShowMessage(text, caption, MessageIcon::Warning);
  }
  void ResetLyricsOffset() override {}
  void ResetLyricsScroll() override {}
  void DismissLyrics() override;

 private:
  class OwnerHandler;
  friend class OwnerHandler;

  zwin::WindowHandle MainHwnd() const;
  // Tears down the tray and any open menu while the window system still runs.
  void Stop();

  SkinApp& app_;
  zwin::WindowSystem& system_;
  std::unique_ptr<PopupMenuPresenter> presenter_;
  TrayIcon tray_;
  zwin::WindowHandle owner_ = 0;
  std::shared_ptr<OwnerHandler> ownerHandler_;
  std::u16string backdropKey_;  // the skin and image name backdrop_ was loaded for
  std::shared_ptr<const PixelImage> backdrop_;
};
