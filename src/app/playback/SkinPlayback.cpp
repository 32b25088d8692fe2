/*
 * Joins the playback controller to the application: it answers the controller, the switch
 * follower, the listening statistics and the title display from the app's queue and lists and from
 * the Player. Switches the engine reports pass through SwitchFilter first, which holds back those
 * that were asked for. Timer steps refresh late tags, count listening time and start probes of CD
 * and ZIP lists on the thread pool; the probes answer by messages that OnMessage handles. Data
 * shared with pool threads is the message target, the list of gone archives, the drive to probe
 * and the token that ends probing, each under a lock or atomic.
 */
#include "app/playback/SkinPlayback.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/console/ConsoleError.h"
#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "browser/LibraryBrowsing.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppMessages.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "foundation/ThreadPool.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "metadata/LocationTitles.h"
#include "platform/window/WindowSystem.h"
#include "render/IRenderBackend.h"
#include "render/RenderBackendManager.h"
#include "windows/MainSkinWindow.h"

namespace {

constexpr int32_t kQueueSourceCd = static_cast<int32_t>(PlaylistSource::Cd);

}  // namespace

// Remembers path as the newest ask. An earlier ask still unanswered moves to superseded_, oldest
// first, and beyond kSupersededKept the oldest is forgotten. Asking for A, B and C in turn leaves
// A, B superseded and C expected; asking for C again changes nothing.
void SwitchFilter::Expect(const std::u16string& path) {
  if (!expected_.empty() && expected_ != path) {
    superseded_.push_back(std::move(expected_));
    if (superseded_.size() > kSupersededKept) superseded_.erase(superseded_.begin());
  }
  expected_ = path;
}

// Sorts the engine's switches: true goes to the caller as a switch nobody asked for, such as one
// at a track's end. A switch that answers an ask is handled by a callback here and returns false,
// although path has been filled by then.
bool SwitchFilter::TakeSwitch(std::u16string& path) {
  if (!player_.TakeSwitch(path)) return false;
  if (expected_.empty()) return true;
  if (path == expected_) {
    // Both are cleared before the callback runs, so an ask made from within it is kept.
    expected_.clear();
    superseded_.clear();
    onOwnSwitch_();
    return false;
  }
  const auto older = std::find(superseded_.begin(), superseded_.end(), path);
  // A path that is neither expected nor superseded is reported as a switch of its own, and the
  // pending ask stays.
  if (older == superseded_.end()) return true;
  // Asks up to and including this one are settled, later ones may still arrive. With A, B, C
  // superseded, a switch to B leaves only C; expected_ stays, for the newest ask is still
  // unanswered.
  superseded_.erase(superseded_.begin(), older + 1);
  if (onSuperseded_) onSuperseded_(expected_);
  return false;
}

// The callbacks capture this and use follower_ and controller_, which are built after the filter
// that holds them. They may therefore run only once construction is over.
SkinPlayback::SkinPlayback(SkinApp& app, Player& player, std::u16string statsPath, bool loadStats)
    : app_(app),
      player_(player),
      transport_(player),
      switchFilter_(
          transport_,
          [this] {
            RefreshNowPlaying();
            follower_.UpdateNextTrackPreload();
          },
          [this](const std::u16string& newest) { AskAgainFor(newest); }),
      stats_(app.Stats()),
      listening_(stats_, *this,
                 [](std::function<void()> task) {
                   return ThreadPool::Instance().Submit("ListeningStats::Save", std::move(task));
                 }),
      follower_(switchFilter_, *this, listening_),
      controller_(app.Queue(), transport_, *this, *this, *this),
      poll_(EphemeralListPoll::Hooks{
          // A probe task runs only while this object lives (the token's lock is held around it).
          [token = pollToken_](std::function<void()> task) {
            // The task holds its own copy of the token, so the lock and the alive flag can still
            // be read after this object is gone.
            return ThreadPool::Instance().Submit("EphemeralListPoll", [token, task] {
              std::lock_guard<std::mutex> g(token->lock);
              if (token->alive) task();
            });
          },
          [this] {
            const char16_t drive = cdProbeDrive_.load();
            // Runs on a pool thread, so it reads the drive that PollLists left in the atomic and
            // not the lists themselves. Zero means no drive is known and counts as not ready.
            return drive != 0 && CdRom::IsDriveReady(drive);
          },
          ArchivePresentWithin,
          [this](bool ready) { return PostToMain(WM_APP_CD_PROBE_DONE, ready ? 1 : 0, 0); },
          [this](std::vector<std::u16string> gone) {
            {
              std::lock_guard<std::mutex> g(zipLock_);
              // The paths do not fit in a message, so they are left here before the message is
              // posted; the handler then finds them in place.
              zipGone_ = std::move(gone);
            }
            return PostToMain(WM_APP_ZIP_PROBE_DONE, 0, 0);
          }}) {
  // The settings the application loaded (its own settings file), so the DSD choice here is the
  // one the start-up pushed into the Player.
  const AppSettings& settings = app.Settings();
  // The crossfade choice is kept here for CrossfadeEnabled and also pushed into the engine below;
  // the gapless choice lives in the engine alone, where GaplessEnabled reads it.
  crossfadeSetting_ = settings.crossfadeEnabled;
  dsdSetting_ = settings.dsdBitPerfectMode;
  Player::Impl& e = *player_.Engine();
  e.gaplessEnabled.store(settings.gaplessEnabled);
  e.trackCrossfadeEnabled.store(settings.crossfadeEnabled);
  if (loadStats) listening_.Load(std::move(statsPath));
}

SkinPlayback::~SkinPlayback() {
  {
    // Taking the lock waits for a probe that is running, since it uses this object's members.
    // Probes that start afterwards find alive false and do nothing.
    std::lock_guard<std::mutex> g(pollToken_->lock);
    pollToken_->alive = false;
  }
  // The statistics outlive the run: the playing track's record is committed and written.
  FlushStats();
}

// The order matters: the record is committed first so that the save contains it, and the wait
// comes last because the save runs on the thread pool.
void SkinPlayback::FlushStats() {
  listening_.CommitPlayCount(false);
  listening_.RequestSave();
  listening_.WaitForSaves();
}

// --- timer steps

void SkinPlayback::TickListening() {
  // Tags that could not be read at the open are tried again on each tick until CurrentTrackInfo
  // gets them.
  if (tagsPending_) RefreshNowPlaying();
  listening_.Tick(player_.GetState() == 1, CurrentEntry());
}

// Collects what the poll has to watch: whether a CD list is in use, the archives of the ZIP lists,
// and the archive of the playing entry. The poll decides from this when to start a probe.
void SkinPlayback::PollLists() {
  EphemeralListPoll::State state;
  PlayQueue& q = app_.Queue();
  const ListSnapshots& lists = app_.Lists();
  state.cdListShown = q.sourceKind == PlaylistSource::Cd || lists.cd.present;
  char16_t drive = lists.cd.drive;
  // The first CD entry, from the queue when it plays a CD and else from the shown CD list. It
  // serves only to find the drive when the list does not name one, and is empty when there is no
  // entry.
  const std::u16string& first =
      q.sourceKind == PlaylistSource::Cd && !q.items.empty()
          ? q.items.front()
          : (lists.cd.items.empty() ? std::u16string() : lists.cd.items.front());
  uint32_t track = 0;
  if (drive == 0 && !first.empty()) CdRom::ParseCdAudioUrl(first, drive, track);
  // Stored before Poll, so a probe started by this step asks the right drive.
  cdProbeDrive_.store(drive);
  for (const ZipPlaylistState& zip : lists.zipPlaylists)
    state.zipListArchives.push_back(zip.archive);
  const std::u16string entry = CurrentEntry();
  if (ZipAudio::IsZipAudioUrl(entry)) {
    std::u16string archive;
    std::u16string member;
    // The playing track's archive is watched even if no ZIP list shows it. An entry that does not
    // parse leaves the field empty.
    if (ZipAudio::ParseZipAudioUrl(entry, archive, member)) state.playingZipArchive = archive;
  }
  poll_.Poll(state);
}

std::u16string SkinPlayback::TitleText() {
  // The title line's own text: nothing while no track is open.
  if (!player_.Engine()->open.load()) return {};
  return app_.NowPlayingTitleText();
}

// Handles the messages that pool tasks and the controller post to the main window. True means the
// message was one of these, whatever came of it; false leaves it to the caller.
bool SkinPlayback::OnMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case WM_APP_ASYNC_OPEN_DONE:
      controller_.OnCdOpenDone(wParam, lParam != 0);
      return true;
    case WM_APP_AFTER_ASYNC_OPEN:
      controller_.AfterAsyncOpen();
      return true;
    case WM_APP_FINISH_ASYNC_OPEN_UI:
      controller_.FinishAfterAsyncOpenUi();
      return true;
    case WM_APP_SKIP_WALK_ON:
      controller_.ContinueSkipWalk(wParam);
      return true;
    case WM_APP_CD_PROBE_DONE:
      // The poll judges the result: the list is dropped only when it says so, not on the bare
      // answer of the drive.
      if (poll_.OnCdProbeDone(wParam != 0)) {
        Log("CD list dropped: the disc is gone");
        app_.Browser().DropCdPlaylist();
      }
      return true;
    case WM_APP_ZIP_PROBE_DONE: {
      poll_.OnZipProbeDone();
      std::vector<std::u16string> gone;
      {
        std::lock_guard<std::mutex> g(zipLock_);
        // The swap empties the shared list under the lock, and the dropping is done without it, so
        // a probe is not held up. A second message with nothing new finds an empty list.
        gone.swap(zipGone_);
      }
      for (const std::u16string& archive : gone) {
        Log("ZIP list dropped: the archive is gone path=" + WideToUtf8(archive));
        app_.Browser().DropZipPlaylist(archive);
      }
      return true;
    }
    default:
      return false;
  }
}

// --- PlaybackHost

bool SkinPlayback::Resolve(const std::u16string& entry, std::u16string& out) {
  // "cd-disc://" entries resolve through the CD drives once the CD lists exist.
  out = entry;
  // Entries pass through unchanged; only an empty one is refused.
  return !entry.empty();
}

// Besides answering, this keeps target_ up to date for PostToMain. The window objects are asked
// here, so that a pool thread needs nothing but the stored target.
bool SkinPlayback::HasMainWindow() {
  MainSkinWindow* window = app_.MainWindow();
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  const bool has = window && system && window->Hwnd() != 0 && system->IsWindow(window->Hwnd());
  std::lock_guard<std::mutex> g(targetLock_);
  if (has) {
    // Looked up again only when the old target has expired, so repeated calls keep the one they
    // have.
    if (target_.expired()) target_ = system->Find(window->Hwnd());
  } else {
    target_.reset();
  }
  return has;
}

bool SkinPlayback::MainWindowVisible() {
  MainSkinWindow* window = app_.MainWindow();
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  return window && system && system->IsVisible(window->Hwnd());
}

void SkinPlayback::InvalidateWindows() {
  MainSkinWindow* window = app_.MainWindow();
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (window && system && window->Hwnd() != 0) system->Invalidate(window->Hwnd());
}

bool SkinPlayback::Submit(const char* name, std::function<void()> task) {
  return ThreadPool::Instance().Submit(name, std::move(task));
}

bool SkinPlayback::PostToMain(uint32_t message, uint64_t wParam, int64_t lParam) {
  MessageTargetRef target;
  {
    std::lock_guard<std::mutex> g(targetLock_);
    // The target is copied under the lock and used outside it, so posting does not block
    // HasMainWindow, and the copy stays usable if target_ is reset meanwhile.
    target = target_;
  }
  return PostToWindow(target, message, wParam, lParam);
}

// The terminal message depends on how the line begins, not on the log being started. Whoever
// rewords that line in the controller must change the prefix here too, or the terminal stays
// silent.
void SkinPlayback::Log(const std::string& line) {
  RuntimeLog& log = RuntimeLog::Instance();
  if (log.IsStarted()) log.WriteLine(line);
  // The end of a skip walk is told on the terminal too (TellUnplayable names each track).
  if (line.rfind("TryPlayCurrentOrSkip: no playable track", 0) == 0)
    std::fprintf(stderr, "zelvo: %s\n", LocalizeUtf8("console.no_playable_track").c_str());
}

// A track that cannot be played is named on the terminal, once, with its reason in words.
void SkinPlayback::TellUnplayable(const std::u16string& entry, const std::string& failure) {
  PrintFileError(PathToBytes(entry), FailureText(failure));
}

// A long walk names its first tracks only; the others are counted in one line.
void SkinPlayback::TellMoreUnplayable(size_t count) {
  const std::string text =
      LocalizeUtf8(CountKey("console.more_unplayable", count).c_str(), {LocalizeNumber(count)});
  std::fprintf(stderr, "zelvo: %s\n", text.c_str());
}

void SkinPlayback::ForgetNowPlaying() { nowPlaying_.Invalidate(); }

void SkinPlayback::LearnFromOpenedStream() { app_.UpdateUrlTitleFromStream(); }

void SkinPlayback::RefreshNowPlaying() {
  // Cleared before the refresh, because the refresh asks this object for the track info, and
  // CurrentTrackInfo sets the flag again when the tags cannot be read yet. The test below relies
  // on that order.
  tagsPending_ = false;
  nowPlaying_.Refresh(*this, CurrentEntry());
  // Tags the open could not read yet (the playback thread held the track) name the stream now.
  if (!tagsPending_) LearnFromOpenedStream();
  InvalidateWindows();
}

void SkinPlayback::StoreDuration(const std::u16string& entry, double seconds) {
  // An unknown length never replaces a known one.
  if (seconds <= 0) return;
  // Each entry is kept once: a later length overwrites the earlier, and a new entry is added at
  // the end.
  for (auto& d : durations_) {
    if (d.first == entry) {
      d.second = seconds;
      return;
    }
  }
  durations_.emplace_back(entry, seconds);
}

void SkinPlayback::CommitPlayCount(bool force) { listening_.CommitPlayCount(force); }

void SkinPlayback::StartListeningRecord(const std::u16string& entry) {
  listening_.StartRecord(entry);
}

void SkinPlayback::SaveSession() { app_.SaveSession(); }

void SkinPlayback::HoldSessionSaves(bool hold) { app_.HoldSessionSaves(hold); }

void SkinPlayback::QueueEntriesRemoved(uint64_t stampBefore, std::vector<bool> removed) {
  app_.QueueEntriesRemoved(stampBefore, std::move(removed));
}

void SkinPlayback::GiveBackFreedHeap() { app_.TrimHeapOnceSettled(); }

void SkinPlayback::UpdateOverlay() { app_.UpdateSmtc(false); }

// The copy of the setting held here, not the engine's flag, which
// PlayerTransport::TrackCrossfadeOption reads.
bool SkinPlayback::CrossfadeEnabled() { return crossfadeSetting_; }

int32_t SkinPlayback::DsdBitPerfectMode() { return dsdSetting_; }

std::string SkinPlayback::SkinId() {
  SkinSet* skin = app_.Skin();
  return skin ? WideToUtf8(skin->displayName) : std::string();
}

std::string SkinPlayback::WindowSystemName() {
  return app_.System() ? app_.System()->Name() : std::string();
}

std::string SkinPlayback::RendererName() {
  const IRenderBackend* backend = RenderBackendManager::Instance().Backend();
  return backend ? backend->Renderer() : std::string();
}

// --- PlaybackBrowsing

void SkinPlayback::SelectPlayingTrackInBrowse() { app_.Browsing().SelectPlayingTrackInBrowse(); }
void SkinPlayback::NotifyPlaylistChanged() { app_.Browsing().NotifyPlaylistChanged(); }
void SkinPlayback::NotifyPlaylistChrome() { app_.Browsing().NotifyPlaylistChrome(); }
void SkinPlayback::FollowPlayingTrack() { app_.Browsing().FollowPlayingTrack(); }
void SkinPlayback::FlushPendingListRepaint() { app_.Browsing().FlushPendingListRepaint(); }
bool SkinPlayback::BrowseMatchesPlaying() { return app_.Browsing().BrowseMatchesPlaying(); }
void SkinPlayback::ResetMainListPaint() { app_.Browsing().ResetMainListPaint(); }

void SkinPlayback::RemoveTracksEverywhere(const CompactPathSet& paths) {
  app_.Browsing().RemoveTracksEverywhere(paths);
}

void SkinPlayback::RemoveTracksFromLibrary(const std::vector<std::u16string>& paths) {
  app_.Browsing().RemoveTracksFromLibrary(paths);
}

// The library's lists are tried first. Only when they report nothing removed is the queue searched
// here, and every entry equal to path is taken out, duplicates included.
bool SkinPlayback::RemoveTrackEverywhere(const std::u16string& path) {
  if (app_.Browsing().RemoveTrackEverywhere(path)) return true;
  // Without the library's lists the queue is the one list that holds it.
  PlayQueue& q = app_.Queue();
  bool removed = false;
  // Going from the back keeps the indexes still to be visited valid after a removal: in A, B, A
  // the entry at 2 goes first, then the one at 0. An empty queue ends the loop at once.
  for (size_t i = q.items.size(); i-- > 0;) {
    // RemoveAt stands first in the expression so that it is still called after an earlier removal
    // succeeded.
    if (q.items[i] == path) removed = q.RemoveAt(static_cast<int32_t>(i)) || removed;
  }
  return removed;
}

// --- PlaybackDialogs

void SkinPlayback::ShowMessage(const std::u16string& text, const std::u16string& caption,
                               PlaybackBoxIcon icon) {
  // A dialogs object set on this class takes the message in place of the application's own
  // dialogs.
  if (dialogs_) {
    dialogs_->ShowMessage(text, caption, icon);
    return;
  }
  app_.Dialogs().ShowMessage(
      text, caption,
      icon == PlaybackBoxIcon::Warning ? MessageBoxIcon::Warning : MessageBoxIcon::Information);
}

// --- SwitchHost

bool SkinPlayback::GaplessEnabled() { return player_.Engine()->gaplessEnabled.load(); }

int32_t SkinPlayback::QueueSource() { return static_cast<int32_t>(app_.Queue().sourceKind); }

std::u16string SkinPlayback::CurrentEntry() {
  const PlayQueue& q = app_.Queue();
  return q.CurrentItem();
}

bool SkinPlayback::PeekNext(std::u16string& path) {
  int32_t index = -1;
  return app_.Queue().PeekNext(index, path);
}

void SkinPlayback::AdvanceAtTrackEnd() { app_.Queue().AdvanceAtTrackEnd(); }

// Moves the queue to path without starting playback. With duplicates the first one is chosen; a
// path that is not in the queue returns false and changes nothing.
bool SkinPlayback::SelectFirstEntry(std::u16string_view path) {
  PlayQueue& q = app_.Queue();
  const auto it = std::find(q.items.begin(), q.items.end(), path);
  if (it == q.items.end()) return false;
  const auto index = static_cast<int32_t>(it - q.items.begin());
  // The history is dropped only when the position really moves; selecting the current entry keeps
  // it.
  if (index != q.index) q.history.clear();
  q.index = index;
  if (q.mode == PlayMode::Shuffle) {
    const auto s = std::find(q.shuffleOrder.begin(), q.shuffleOrder.end(), index);
    // The shuffle position must follow the index, or the next track would be counted from the old
    // place. With the order 2, 0, 1 and index 0 the position becomes 1. An index missing from the
    // order leaves it alone.
    if (s != q.shuffleOrder.end()) q.shufflePos = static_cast<uint64_t>(s - q.shuffleOrder.begin());
  }
  return true;
}

void SkinPlayback::AfterSwitch() { controller_.RefreshPlaybackUi(); }

// --- ListeningHost

double SkinPlayback::CachedDuration(std::u16string_view path) {
  for (const auto& d : durations_) {
    if (d.first == path) return d.second;
  }
  // Zero stands for unknown, which StoreDuration never stores.
  return 0;
}

double SkinPlayback::PlayerDurationFor(std::u16string_view path) {
  // The engine knows only the length of the open track, so a path other than the queue's current
  // entry gets 0, and so does any path while nothing is open.
  if (!player_.Engine()->open.load() || CurrentEntry() != path) return 0;
  return player_.Engine()->duration.load();
}

std::u16string SkinPlayback::StableTrackKey(std::u16string_view path) {
  return app_.StableTrackKey(path);
}

int64_t SkinPlayback::UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Called by the switch filter when the engine has switched to an older ask while a newer one is
// pending, so that playback does not stay on the wrong track.
void SkinPlayback::AskAgainFor(const std::u16string& newest) {
  // If the queue has moved on since, the newest ask is itself out of date and is not repeated.
  if (CurrentEntry() != newest) return;
  Log("NOTE switch to an older ask taken; asking again for the newest");
  // Handing the path to the running Player is tried first; only if it refuses is the current index
  // played through the controller.
  if (transport_.HandOver(newest)) return;
  controller_.PlayAtIndex(app_.Queue().index, 1);
}

// --- NowPlayingSource

NowPlayingFields SkinPlayback::ResolveTrackDisplay(std::u16string_view /*path*/) {
  // No library display until the media library is wired: the tags and the file name decide.
  return {};
}

// Gives no info in two cases: no track is open, or the tags are not readable yet. Only the second
// sets tagsPending_ and so leads to another try.
std::optional<TrackInfo> SkinPlayback::CurrentTrackInfo() {
  if (!player_.Engine()->open.load()) return std::nullopt;
  TrackInfo info = player_.CurrentTrackInfo();
  // A sample rate of zero or less marks info that was not filled, so its other fields are not used
  // either.
  if (info.sampleRate <= 0) {
    // The playback thread held the track: the tags are read again on a later tick.
    tagsPending_ = true;
    return std::nullopt;
  }
  return info;
}

std::u16string SkinPlayback::UrlDisplayTitle(std::u16string_view path) {
  // A stream's title from its list or its own metadata, kept where the lists name streams.
  if (MediaSource::IsNetworkStream(path)) return UrlDisplayTitleIn(app_.Lists().urlTitles, path);
  return TrackDisplayTitle(path);
}
