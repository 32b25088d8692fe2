#pragma once
// The routing of the main window's commands (menus, tray menu, accelerators, the posted restore):
// which operation each command id runs, with which arguments and in which order, plus the few
// commands whose logic lives here (output-mode switches, lyrics reset and dismissal, failure
// texts). The main window's OnCommand calls RouteMainCommand with an object that reaches the
// application, the player and the window; the routing keeps no state. UI thread only.

#include <cstddef>
#include <cstdint>
#include <string>

enum class MessageIcon { Information, Warning };

// What the routing needs from the application, the player and the main window. Every operation
// reports its own failures unless its result is returned here.
class MainCommandTarget {
 public:
  virtual ~MainCommandTarget() = default;

  // --- lists of the ranged commands, fetched afresh for every command
  virtual size_t SkinCount() = 0;
  virtual size_t DspScriptCount() = 0;
  virtual size_t UiScriptCount() = 0;
  virtual void ApplySkin(size_t index) = 0;
  virtual void LoadDspScript(size_t index) = 0;
  virtual void LoadUiScript(size_t index) = 0;
  // False when the index is outside the device list or the switch failed.
  virtual bool SwitchKsDevice(size_t index) = 0;

  // --- the main window
  virtual void PostExit() = 0;  // posts WM_APP_EXIT to the main window
  virtual void ReleaseSeekPreview() = 0;  // seekPending = false, seekPreview = 0
  virtual void InvalidateMain() = 0;
  virtual void InvalidateLyricsWindow() = 0;
  virtual void RestoreFromTray() = 0;
  virtual void ShowMessage(const std::u16string& text, const std::u16string& caption,
                           MessageIcon icon) = 0;

  // --- every other command that is one operation: the command id itself
  virtual void RunOperation(uint32_t command, int64_t argument) = 0;

  // --- state the routing decides on
  virtual std::u16string FindText() = 0;
  virtual bool FindInLibrary(const std::u16string& text) = 0;  // false when nothing was found
  virtual bool HasPlayer() = 0;
  virtual bool IsPlaying() = 0;
  virtual bool QueueNext(size_t* newIndex) = 0;  // false on an empty queue or at its end
  virtual bool HasCurrentQueueItem() = 0;
  virtual int SelectedLeftRow() = 0;  // -1 when none
  virtual void SetChannelMode(int mode) = 0;

  // --- output
  virtual int OutputBackend() = 0;  // 0 system, 1 ASIO, 2 native DSD streaming
  virtual bool OutputExclusive() = 0;
  virtual int OutputChoice() = 0;
  virtual bool SetOutputMode(int mode) = 0;
  virtual bool SetExclusive(bool exclusive) = 0;
  virtual bool ReopenOutputAtPosition() = 0;
  virtual bool SwitchToDsdNativeBackend() = 0;
  virtual void SetPlayerOutputModeValue(int value) = 0;
  // The player's last failure in words (may be empty).
  virtual std::u16string PlayerLastError() = 0;
  // The application's wording of the player's last failure for the audio output (may be empty).
  virtual std::u16string PlayerOutputFailureText() = 0;
  virtual void AfterOutputSwitch() = 0;  // save the session, refresh, show a pending format error
  virtual void RefreshPlaybackUi() = 0;
  virtual void ShowAudioOutputMessage(const std::u16string& text,
                                      const std::u16string& caption) = 0;

  // --- lyrics
  // Zeroes the pending offset and deletes the stored offset file when the lyrics come from the
  // cache and have a key (under the lyrics service's lock).
  virtual void ResetLyricsOffset() = 0;
  virtual void ResetLyricsScroll() = 0;
  // Writes a pending re-embedding now, makes the request key the current item's path with a
  // new generation, and clears the shown lyrics.
  virtual void DismissLyrics() = 0;
};

// Arguments RunOperation receives besides the command: -1 for "at the end", a row for 40025.
inline constexpr int64_t kOperationAtEnd = -1;

// Runs one command; unknown ids and out-of-range indices do nothing.
void RouteMainCommand(MainCommandTarget& target, uint32_t command);
