#pragma once
// Telling the Player which queue entry comes next (for gapless and crossfade) and following the
// Player when it switched to that entry by itself. UI thread; the Player side is reached through
// PlayerControl so the steps can be driven by a fake.

#include <cstdint>
#include <string>
#include <string_view>

class ListeningStats;

// The Player calls these steps need.
class PlayerControl {
 public:
  virtual ~PlayerControl() = default;
  // Clears the switched flag by an exchange; when it was set, copies the path switched to (under
  // the track-switch lock) and returns true.
  virtual bool TakeSwitch(std::u16string& path) = 0;
  // Player::SetNextTrack (under its track-switch lock); empty clears it.
  virtual void SetNextTrack(const std::u16string& path) = 0;
  virtual int32_t OutputDsdMode() = 0;
  // Player::Impl::NeedsOutputReopenFor.
  virtual bool NeedsOutputReopenFor(std::u16string_view path) = 0;
  // The open track's duration in seconds (0 when unknown).
  virtual double Duration() = 0;
};

// The queue and the rest of the controller.
class SwitchHost {
 public:
  virtual ~SwitchHost() = default;
  virtual bool CrossfadeEnabled() = 0;
  virtual bool GaplessEnabled() = 0;
  // The queue's source kind (3: audio CD).
  virtual int32_t QueueSource() = 0;
  // The current entry; empty when the index is outside the queue.
  virtual std::u16string CurrentEntry() = 0;
  // PlayQueue::PeekNext.
  virtual bool PeekNext(std::u16string& path) = 0;
  // PlayQueue::AdvanceAtTrackEnd.
  virtual void AdvanceAtTrackEnd() = 0;
  // Makes the first entry equal to path current (back history cleared on a change, the shuffle
  // position following); false when no entry holds it.
  virtual bool SelectFirstEntry(std::u16string_view path) = 0;
  // SkinApp::DsdFileNeedsOutputChange.
  virtual bool DsdFileNeedsOutputChange(std::u16string_view path) = 0;
  // TrackDurationCache::Store, and MediaLibrary::SetDuration when above 0.
  virtual void StoreDuration(std::u16string_view path, double seconds) = 0;
  // ForgetNowPlaying (before) and, with an entry, the cover, now-playing info, stream and
  // now-playing texts refreshes; then select in browse, notify the list chrome, refresh the
  // playback UI and follow the playing track (after).
  virtual void ForgetNowPlaying() = 0;
  virtual void RefreshTrackTexts() = 0;
  virtual void AfterSwitch() = 0;
};

class TrackSwitchFollower {
 public:
  TrackSwitchFollower(PlayerControl& player, SwitchHost& host, ListeningStats& listening)
      : player_(player), host_(host), listening_(listening) {}

  // The path the Player is told to preload (empty when preloading does not apply).
  std::u16string NextTrackPath();
  void UpdateNextTrackPreload() { player_.SetNextTrack(NextTrackPath()); }
  // Follows a switch the Player made by itself; false when it made none.
  bool SyncWithPlayerTrackSwitch();

 private:
  PlayerControl& player_;
  SwitchHost& host_;
  ListeningStats& listening_;
};
