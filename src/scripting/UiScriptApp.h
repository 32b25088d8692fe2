#pragma once
// What the UI script host reads and drives of the application: the player, the main window, the
// loaded skin and the tag operations behind engine.tag_read and engine.tag_write. The application
// implements it; every member has the neutral answer of a part that is missing (no player, no
// window, no skin, no library), so a partial implementation overrides only what it has. UI thread.

#include <string>

#include "media/TrackInfo.h"
#include "media/TrackTags.h"

class SkinPackage;

class UiScriptApp {
 public:
  virtual ~UiScriptApp() = default;

  // --- Player ---
  virtual bool HasPlayer() const { return false; }
  // A track is open in the player.
  virtual bool IsTrackOpen() const { return false; }
  virtual double Position() const { return 0; }
  // The open track's duration in seconds (0 when unknown).
  virtual double Duration() const { return 0; }
  virtual bool Seek(double /*seconds*/) { return false; }
  virtual float Volume() const { return 1; }
  // Sets the player's volume and refreshes the main window's volume control.
  virtual void SetVolume(float /*volume*/) {}
  virtual std::u16string PlayerPath() const { return {}; }
  // The play queue's current item; empty when its index is not valid.
  virtual std::u16string QueueCurrentPath() const { return {}; }
  virtual TrackInfo CurrentTrackInfo() const { return {}; }
  // The text the title role shows.
  virtual std::u16string NowPlayingTitleText() const { return {}; }
  // The exclusive mode asked of the output (or reported by an open one).
  virtual bool WasapiExclusive() const { return false; }
  // The open output runs in exclusive mode.
  virtual bool ExclusiveOutputActive() const { return false; }

  // --- Main window ---
  // The window's screen rectangle; false without a live window.
  virtual bool WindowRect(int& /*x*/, int& /*y*/, int& /*w*/, int& /*h*/) const { return false; }
  // The client size in window pixels and the window's DPI; false without a window.
  virtual bool ClientSize(int& /*w*/, int& /*h*/, int& /*dpi*/) const { return false; }
  // The loaded skin; null when none.
  virtual SkinPackage* Skin() { return nullptr; }

  // --- Tags ---
  // The media library's record of a track, for the tag editor; false when it has none.
  virtual bool ReadTagsForEditor(const std::u16string& /*path*/, TrackTags& /*out*/) {
    return false;
  }
  // The player lets go of the file when it has it open, so that it can be rewritten.
  virtual void ReleaseTrackForTagWrite(const std::u16string& /*path*/) {}
  // After a write: reopens a released track at its old position and refreshes what shows tags
  // (with refreshLibrary, the library row is read from the file again).
  virtual void OnTrackTagsWritten(const std::u16string& /*path*/, bool /*lyricsChanged*/,
                                  bool /*refreshLibrary*/) {}
  // After a failed file write: reopens the released track at its old position (refresh: its
  // cover and lyrics asked for again).
  virtual void ReopenAfterTagWrite(bool /*refresh*/) {}
  // Stores "session" tags of a track the files cannot hold in the media library.
  virtual bool StoreTagsInLibrary(const std::u16string& /*path*/, const TrackTags& /*tags*/) {
    return false;
  }
};
