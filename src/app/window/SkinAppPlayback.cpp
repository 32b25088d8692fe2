// SkinApp's playback: the main window's transport calls and timer steps, carried out by the
// playback side (SkinPlayback) on the Player the entry gave.
#include <cstdio>

#include "app/console/ConsoleError.h"
#include "app/playback/SkinPlayback.h"
#include "app/session/SessionWiring.h"
#include "app/window/SkinApp.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "skin/SkinSet.h"

// Defined here because this file includes SkinPlayback.h: delete needs the complete type to run
// its destructor.
void SkinApp::PlaybackDeleter::operator()(SkinPlayback* p) const { delete p; }

// Builds the playback side on first use and returns the same object for as long as player_ stays
// the same. Without a Player the result is null, so callers test it before use.
SkinPlayback* SkinApp::PlaybackSide() {
  if (!player_) return nullptr;
  if (!playback_ || &playback_->GetPlayer() != player_) {
    // The old side is destroyed before the new one is constructed. The second reset alone would
    // construct first, leaving two of them alive for a moment.
    playback_.reset();
    playback_.reset(new SkinPlayback(*this, *player_));
  }
  return playback_.get();
}

// Appends to the queue without starting anything. The result is the index of the first new entry,
// or -1 for an empty list or a refused append. With 5 entries queued, adding 3 files returns 5.
int32_t SkinApp::OpenFiles(const std::vector<std::u16string>& paths) {
  if (paths.empty()) return -1;
  const int32_t first = static_cast<int32_t>(queue_.items.size());
  if (!queue_.Append(paths)) return -1;
  // The temporary list shows under its name in the interface language (as the intake names it).
  if (queue_.sourceKind == PlaylistSource::Temporary)
    queue_.SetSourceTemporary(Localize("name.temp_playlist"));
  // failed_ runs parallel to queue_.items. The new entries start as not failed, while the flags of
  // the earlier ones stay as they were.
  failed_.resize(queue_.items.size(), false);
  browsing_->NotifyPlaylistChanged();
  return first;
}

// A snapshot put together from the Player, its engine and the controller. Without a Player it
// keeps its default values.
MainWindowPlayback SkinApp::Playback() {
  MainWindowPlayback pb;
  if (!player_) return pb;
  Player::Impl& e = *player_->Engine();
  pb.state = player_->GetState();
  pb.open = e.open.load();
  // Reads playback_ directly instead of calling PlaybackSide(), so that asking for the state never
  // builds the playback side.
  pb.busy = playback_ && playback_->Controller().OpenPending();
  const bool running = e.running.load();
  // State 0 alone does not mean the track ran out: the engine must also have stopped running with
  // a track still open and its finished flag set.
  pb.ended = pb.open && !running && pb.state == 0 && e.finished.load();
  // When both flags are set, ended wins, so a caller never sees ended and aborted together.
  pb.aborted = pb.open && !running && pb.state == 0 && !pb.ended && e.aborted.load();
  pb.position = player_->Position();
  pb.duration = e.duration.load();
  pb.path = player_->CurrentPath();
  return pb;
}

// False until something has built the playback side, because no controller holds a play intent
// before that.
bool SkinApp::AutoAdvance() const { return playback_ && playback_->Controller().PlayIntent(); }

// The exchange reads and clears the request in one step, so each request is reported once and one
// raised meanwhile is not lost.
bool SkinApp::TakeUiRefresh() {
  return player_ && player_->Engine()->repaintRequested.exchange(false);
}

void SkinApp::Play() {
  if (SkinPlayback* p = PlaybackSide()) p->Controller().Play();
}

void SkinApp::Pause() {
  if (SkinPlayback* p = PlaybackSide()) p->Controller().Pause();
}

void SkinApp::TogglePlayPause() {
  if (SkinPlayback* p = PlaybackSide()) p->Controller().TogglePlayPause();
}

void SkinApp::StopPlayback() {
  if (SkinPlayback* p = PlaybackSide()) p->Controller().StopPlayback();
}

void SkinApp::PlayAtIndex(int32_t index, int32_t reason) {
  if (SkinPlayback* p = PlaybackSide()) p->Controller().PlayAtIndex(index, reason);
}

void SkinApp::PlayPrevious() {
  SkinPlayback* p = PlaybackSide();
  if (!p) return;
  p->SyncSwitch();  // steps from the track playing now, even one the Player switched to itself
  p->Controller().PlayPrevious();
}

bool SkinApp::PlayNext() {
  SkinPlayback* p = PlaybackSide();
  if (!p) return false;
  p->SyncSwitch();  // steps from the track playing now, even one the Player switched to itself
  return p->Controller().PlayNext();
}

bool SkinApp::Seek(double seconds) { return player_ && player_->Seek(seconds); }

// Only moves the queue. The caller must then start the entry at queue_.index, as OnPlaybackAborted
// does.
bool SkinApp::AdvanceAtTrackEnd() {
  if (queue_.items.empty()) return false;
  return queue_.AdvanceAtTrackEnd();
}

// The path and the error are read first, because both outcomes below act on the Player. If the
// queue cannot advance, playback stops.
void SkinApp::OnPlaybackAborted() {
  if (!player_) return;
  PrintFileError(PathToBytes(player_->CurrentPath()), FailureText(player_->LastError()));
  if (AdvanceAtTrackEnd()) {
    PlayAtIndex(queue_.index, 1);
  } else {
    StopPlayback();
  }
}

// Falls back to the skin's display name when there is no Player, no open track or no text to show.
// The Player is tested first because the next test goes through it.
std::u16string SkinApp::NowPlayingTitleText() {
  NowPlayingFields shown;
  if (!player_ || !player_->Engine()->open.load() || !ShownNowPlaying(shown))
    return skin_.displayName;
  return shown.title;
}

void SkinApp::RefreshPlaybackUi() {
  if (SkinPlayback* p = PlaybackSide()) p->Controller().RefreshPlaybackUi();
}

void SkinApp::CommitPlayCount(bool completed) {
  if (SkinPlayback* p = PlaybackSide()) p->Listening().CommitPlayCount(completed);
}

void SkinApp::ReportOutputOpenFailure() {
  if (SkinPlayback* p = PlaybackSide()) p->Controller().ReportOutputOpenFailure();
}

void SkinApp::ReportPlaybackInterrupted() {
  if (SkinPlayback* p = PlaybackSide()) p->Controller().ReportPlaybackInterrupted();
}

void SkinApp::ShowPendingFormatError() {
  if (SkinPlayback* p = PlaybackSide()) p->Controller().ShowPendingFormatError();
}

void SkinApp::PollEphemeralLists() {
  if (SkinPlayback* p = PlaybackSide()) p->PollLists();
}

void SkinApp::SyncWithPlayerTrackSwitch() {
  if (SkinPlayback* p = PlaybackSide()) p->SyncSwitch();
}

// The session's finished writes are reported even without a Player, so that step stands outside
// the first branch.
void SkinApp::TickListeningTime() {
  if (SkinPlayback* p = PlaybackSide()) {
    p->TickListening();
    if (p->TakeStatsSaveFailure()) TellSaveFailure(SavedStore::Statistics, trackStats_.Path());
  }
  // A session record written on the writer's thread is told of here when it failed.
  if (session_) session_->ReportFinishedWrites();
}

void SkinApp::AddPlayingTime(int64_t ms) {
  if (SkinPlayback* p = PlaybackSide()) p->AddPlayingTime(ms);
}

// The library check and the heap trim run on every call, with or without a Player.
void SkinApp::LogHeartbeat() {
  if (SkinPlayback* p = PlaybackSide()) p->Controller().LogHeartbeat();
  NoticeLibraryWrittenElsewhere();  // --- library: about once a second
  TrimHeapIfSettled();
}

bool SkinApp::HandlePlaybackMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  SkinPlayback* p = PlaybackSide();
  return p && p->OnMessage(message, wParam, lParam);
}

// True means the command was recognised, not that it had an effect: the result of PlayNext is
// dropped here. Without a Player even the transport commands return false.
bool SkinApp::RunTransportCommand(uint32_t command) {
  SkinPlayback* p = PlaybackSide();
  if (!p) return false;
  PlaybackController& c = p->Controller();
  switch (command) {
    case kCmdPlay:
      c.Play();
      return true;
    case kCmdPause:
      c.Pause();
      return true;
    case kCmdPlayPause:
      c.TogglePlayPause();
      return true;
    case kCmdStop:
      c.StopPlayback();
      return true;
    case kCmdPrev:
      p->SyncSwitch();
      c.PlayPrevious();
      return true;
    case kCmdNext:
      p->SyncSwitch();
      c.PlayNext();
      return true;
    case kCmdModeSequential:
    case kCmdModeRepeatOne:
    case kCmdModeShuffle:
    case kCmdModeRepeatAll:
      // The mode is the command's distance from kCmdModeSequential, which itself gives 0. The four
      // command values must therefore keep the order of the controller's mode numbers.
      c.SetPlayMode(static_cast<int32_t>(command - kCmdModeSequential));
      return true;
    default:
      return false;
  }
}
