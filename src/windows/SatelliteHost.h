#pragma once
// What the satellite windows (playlist, equalizer, lyrics) read and drive of the application:
// the loaded skin, playback, the skin actions, the equalizer of the Player and the lyrics.
// The application implements it; tests give a stand-in. UI thread.

#include <cstdint>
#include <string_view>

#include "foundation/ActionRegistry.h"
#include "windows/MainWindowHost.h"

class Equalizer;
class LyricsSnapshotSource;
class SkinSet;

class SatelliteHost {
 public:
  virtual ~SatelliteHost() = default;

  // The loaded skin; null when none is loaded.
  virtual SkinSet* Skin() = 0;
  virtual MainWindowPlayback Playback() { return {}; }
  // A skin control's action; false when nothing serves it.
  virtual bool DispatchAction(const ActionContext& /*context*/) { return false; }
  // Whether a toggle's action is on (a window shown, the equalizer enabled...).
  virtual bool IsActionChecked(std::string_view /*action*/) { return false; }
  // The Player's equalizer (its settings side is safe from the UI thread); null without one.
  virtual Equalizer* Eq() { return nullptr; }
  // The lyrics of the current track and the pending user offset; null without a source.
  virtual const LyricsSnapshotSource* Lyrics() { return nullptr; }
  virtual double LyricsOffsetSeconds() { return 0; }
  virtual void AdjustLyricsOffset(double /*seconds*/) {}
  virtual bool Seek(double /*seconds*/) { return false; }
  virtual void SaveSession() {}
  // True while the application starts up (the satellites do not show then).
  virtual bool StartingUp() { return false; }
  // The satellite's window became active.
  virtual void RaiseAppWindow(zwin::WindowHandle /*window*/) {}
  // WM_APP_TRACK_DISPLAYS_READY: the list rows whose texts arrived are drawn again.
  virtual void OnTrackDisplaysReady() {}
  // WM_APP_LIST_COVER_PUMP and WM_APP_LIST_COVER_READY to the window (the list covers of the
  // panes it hosts).
  virtual void OnListCoverMessage(zwin::WindowHandle /*window*/, uint32_t /*message*/) {}
};
