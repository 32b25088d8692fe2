#include "app/playback/PlaybackController.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <utility>

#include "foundation/AppMessages.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/IAudioDecoder.h"
#include "media/LocalPaths.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "output/IAudioOutput.h"
#include "output/RenderDevices.h"
#include "output/UsbAudioHardware.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/Volumes.h"

namespace {

// A skip walk lets the windows answer after this long, once it has tried this many entries (few:
// on a busy machine one entry may take a millisecond).
constexpr int64_t kWalkSliceMs = 20;
constexpr size_t kWalkSliceMinEntries = 8;
// A walk names this many of the entries it passes over (a line each in the runtime log and on the
// terminal); the rest are counted and told in one line where it ends, so a list of a million
// deleted files writes no more than a short one.
constexpr size_t kWalkToldEntries = 20;
// The library forgets the walk's finds in batches of at most this many paths (a transaction
// each): the copy handed over stays small whatever the walk found.
constexpr size_t kLibraryBatchPaths = 16384;
// A walk that let go of this many found paths has the heap's free pages given back where it ends.
constexpr size_t kGiveBackAfterPaths = 4096;
// A start position at or below this is the track's start.
constexpr double kMinStartSeconds = 0.25;
// A paused start-up track is moved to its saved position only above this.
constexpr double kMinRestoreSeekSeconds = 0.05;
constexpr char kUsbMarker[] = "\n[USB]";
constexpr size_t kMinTextForUsbCut = 5;
constexpr char16_t kNoName[] = u"\u2014";
constexpr char16_t kCdAudioPrefix[] = u"cd-audio://";
constexpr size_t kHeartbeatExtraBytes = 160;
constexpr uint64_t kKiB = 1024;

constexpr int32_t kStatePlaying = 1;
constexpr int32_t kStatePaused = 2;
constexpr int32_t kModeShuffle = 2;
constexpr int32_t kDsdModeDop = 1;
constexpr int32_t kDsdModeNative = 3;
constexpr int32_t kBackendSystem = 0;
constexpr int32_t kBackendNativeDsd = 2;
constexpr int32_t kOutputDop = 2;
constexpr int32_t kOutputNative = 3;
constexpr int32_t kOutputNativeAlt = 4;

bool IsCdTrackUrl(std::u16string_view path) {
  constexpr std::u16string_view prefix = kCdAudioPrefix;
  return path.size() >= prefix.size() && EqualsNoCase(path.substr(0, prefix.size()), prefix);
}

bool IsNetworkLocation(std::u16string_view location) {
  std::u16string slashed(location);
  std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
  return MediaSource::IsNetworkUrlText(location) || MediaSource::IsNetworkUrlText(slashed);
}

// The skin's play-mode code of a queue mode.
int32_t SkinPlayModeCode(PlayMode mode) {
  switch (mode) {
    case PlayMode::RepeatOne:
      return 3;
    case PlayMode::Shuffle:
      return 2;
    case PlayMode::RepeatAll:
      return 1;
    default:
      return 0;
  }
}

std::u16string FolderOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u'/');
  if (slash == std::u16string_view::npos) return {};
  return std::u16string(path.substr(0, slash == 0 ? 1 : slash));
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// "kB" values of /proc/self/status lines.
uint64_t StatusKb(std::string_view line) {
  uint64_t value = 0;
  for (char c : line) {
    if (c >= '0' && c <= '9') value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value * kKiB;
}

}  // namespace

std::u16string AudioDeviceDisplayName(const std::u16string& name, const std::u16string& detail) {
  if (name.empty()) return detail;
  if (detail.empty()) return name;
  return name + u" (" + detail + u")";
}

bool IsMissingLocalFile(std::u16string_view path) {
  if (path.empty() || IsCdTrackUrl(path) || CdRom::IsCdDiscUrl(path) ||
      MediaSource::IsNetworkStream(path) || path.find(u"://") != std::u16string_view::npos ||
      MediaSource::IsRemotePath(path)) {
    return false;
  }
  // A name that could not be represented (invalid UTF-8 turned into U+FFFD) says nothing about
  // the file it came from.
  if (path.find(u'\uFFFD') != std::u16string_view::npos) return false;
  // Only a path with nothing there: a folder or an unreadable file is not a deleted file.
  if (zfs::Exists(path)) return false;
  // A folder that went away with its volume keeps the file: only a file gone from a folder that is
  // still there, on the volume that holds the path, counts as deleted.
  const std::u16string folder = FolderOf(path);
  if (folder.empty() ||
      !MediaSource::IsFolderAccessibleWithin(folder, MediaSource::kAccessProbeLimitMs)) {
    return false;
  }
  zfs::Volumes& volumes = zfs::Volumes::Instance();
  return volumes.Classify(folder).key == volumes.Classify(path).key;
}

void ReadProcessMemory(uint64_t* resident, uint64_t* anonymous, uint64_t* swapped) {
  *resident = *anonymous = *swapped = 0;
  // Read once a second: the file stays open and each read is one call into a fixed buffer.
  static const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[4096];
  const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return;
  std::string_view text(buffer, static_cast<size_t>(n));
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with("VmRSS:")) {
      *resident = StatusKb(line);
    } else if (line.starts_with("RssAnon:")) {
      *anonymous = StatusKb(line);
    } else if (line.starts_with("VmSwap:")) {
      *swapped = StatusKb(line);
    }
  }
}

PlaybackController::PlaybackController(PlayQueue& queue, TransportPlayer& player,
                                       PlaybackHost& host, PlaybackBrowsing& browsing,
                                       PlaybackDialogs& dialogs)
    : queue_(queue), player_(player), host_(host), browsing_(browsing), dialogs_(dialogs) {}

PlaybackController::~PlaybackController() {
  openGeneration_.fetch_add(1);
  std::lock_guard<std::mutex> g(openShared_->lock);
  openShared_->alive = false;
}

void PlaybackController::Log(const char* format, ...) {
  char buffer[RuntimeLog::kPrintfBufferBytes];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n >= 0) host_.Log(buffer);
}

bool PlaybackController::IndexInQueue() const {
  return queue_.index >= 0 && static_cast<size_t>(queue_.index) < queue_.items.size();
}

bool PlaybackController::IsAsyncLocation(std::u16string_view location) {
  return CdRom::IsCdAudioUrl(location) || CdRom::IsCdDiscUrl(location) ||
         IsNetworkLocation(location) || MediaSource::IsRemotePath(location);
}

bool PlaybackController::IsAsyncLocation(const MediaSource::Location& location) {
  // A stream counts as remote.
  return location.IsCdAudioUrl() || location.IsCdDiscUrl() || location.IsRemote();
}

void PlaybackController::ForgetNowPlaying() { host_.ForgetNowPlaying(); }

void PlaybackController::AfterOpenBookkeeping() {
  if (player_.IsDsdTrack()) {
    ApplyDsdOutputMode();
  } else {
    RestoreOutputAfterDsd();
    player_.SetRequestedDsdMode(0);
  }
  if (IndexInQueue()) host_.StoreDuration(queue_.CurrentItem(), player_.Duration());
}

void PlaybackController::FullReset() {
  playIntent_ = false;
  CancelPendingOpen();
  player_.Halt();
  player_.Close();
  ForgetNowPlaying();
  RefreshPlaybackUi();
}

// --- open and play

bool PlaybackController::OpenCurrent() {
  if (!IndexInQueue()) {
    ForgetNowPlaying();
    return false;
  }
  const std::u16string entry = queue_.CurrentItem();
  std::u16string resolved;
  if (!host_.Resolve(entry, resolved)) {
    if (!walk_.quiet) Log("OpenCurrent resolve failed path=%s", WideToUtf8(entry).c_str());
    ForgetNowPlaying();
    return false;
  }
  const MediaSource::Location location(std::move(resolved));
  if (IsAsyncLocation(location)) {
    Log("OpenCurrent: async path must use BeginAsyncCdPlay");
    return false;
  }
  opensTried_.fetch_add(1);
  if (!player_.Open(location)) {
    if (!walk_.quiet) {
      Log("OpenCurrent failed path=%s err=%s", WideToUtf8(entry).c_str(),
          FailureText(player_.LastError()).c_str());
      host_.TellUnplayable(entry, player_.LastError());
    }
    ForgetNowPlaying();
    return false;
  }
  AfterOpenBookkeeping();
  host_.RefreshNowPlaying();
  return true;
}

bool PlaybackController::BeginAsyncCdPlay(double startSeconds, int32_t skipDirection, bool paused) {
  if (!IndexInQueue() || !host_.HasMainWindow()) return false;
  std::u16string resolved;
  if (!host_.Resolve(queue_.CurrentItem(), resolved)) {
    ForgetNowPlaying();
    RefreshPlaybackUi();
    return false;
  }
  const MediaSource::Location location(std::move(resolved));
  if (!IsAsyncLocation(location)) return false;
  const uint64_t generation = openGeneration_.fetch_add(1) + 1;
  openPending_.store(true);
  pendingPath_ = location.Text();
  pendingStart_ = startSeconds;
  pendingSkipDirection_ = skipDirection == 0 ? 1 : skipDirection;
  pendingPaused_ = paused;
  player_.Halt();
  const bool submitted =
      host_.Submit("SkinApp::BeginAsyncCdPlay",
                   [this, shared = openShared_, generation, location, startSeconds] {
                     std::lock_guard<std::mutex> g(shared->lock);
                     if (shared->alive) RunOpenTask(generation, location, startSeconds);
                   });
  if (!submitted) {
    // A refused task leaves nothing pending: the open counts as failed at once.
    openGeneration_.fetch_add(1);
    openPending_.store(false);
    pendingPath_.clear();
    pendingStart_ = -1;
    Log("BeginAsyncCdPlay: the pool refused the open path=%s", WideToUtf8(location.Text()).c_str());
    RefreshPlaybackUi();
    return false;
  }
  host_.InvalidateWindows();
  RefreshPlaybackUi();
  return true;
}

void PlaybackController::RunOpenTask(uint64_t generation, const MediaSource::Location& location,
                                     double startSeconds) {
  // The open lock is held by the caller.
  if (openGeneration_.load() != generation) return;
  opensTried_.fetch_add(1);
  const bool ok = player_.Open(location);
  if (ok && startSeconds > kMinStartSeconds &&
      !(location.IsNetworkStream() && player_.Unseekable())) {
    player_.Seek(startSeconds);
  }
  if (openGeneration_.load() == generation) {
    host_.PostToMain(WM_APP_ASYNC_OPEN_DONE, generation, ok ? 1 : 0);
    return;
  }
  // Cancelled meanwhile: what was opened is closed and nothing is posted.
  if (ok) player_.Close();
}

void PlaybackController::OnCdOpenDone(uint64_t generation, bool ok) {
  if (generation != openGeneration_.load()) return;
  openPending_.store(false);
  const bool paused = std::exchange(pendingPaused_, false);
  if (ok) {
    if (!IndexInQueue()) {
      player_.Close();
      RefreshPlaybackUi();
      browsing_.FlushPendingListRepaint();
      return;
    }
    std::u16string location;
    if (!host_.Resolve(queue_.CurrentItem(), location) || location != pendingPath_) {
      player_.Close();
      TryPlayCurrentOrSkip(pendingSkipDirection_, -1);
      return;
    }
    AfterOpenBookkeeping();
    host_.RefreshNowPlaying();
    pendingStart_ = -1;
    if (paused ? player_.PlayPaused() : StartPlay()) {
      if (!host_.PostToMain(WM_APP_AFTER_ASYNC_OPEN, 0, 0)) AfterAsyncOpen();
    } else {
      Log("OnCdOpenDone: StartPlay failed");
      player_.Close();
      RefreshPlaybackUi();
      browsing_.FlushPendingListRepaint();
    }
    return;
  }
  const std::string error = player_.LastError();
  Log("OnCdOpenDone failed path=%s err=%s", WideToUtf8(pendingPath_).c_str(),
      FailureText(error).c_str());
  ForgetNowPlaying();
  if (MediaSource::IsNetworkStream(pendingPath_) || IsNetworkLocation(pendingPath_)) {
    player_.Close();
    playIntent_ = false;
    RefreshPlaybackUi();
    browsing_.NotifyPlaylistChanged();
    if (host_.HasMainWindow()) {
      dialogs_.ShowMessage(error.empty()
                               ? std::u16string(Localize("msg.open_url_invalid"))
                               : LocalizeFormat1("msg.open_url_fail", FailureTextWide(error)),
                           u"Zelvo", PlaybackBoxIcon::Warning);
    }
    browsing_.FlushPendingListRepaint();
    return;
  }
  bool stepped = false;
  if (!paused && pendingSkipDirection_ != 0 && IndexInQueue()) {
    stepped = pendingSkipDirection_ > 0 ? queue_.Next() : StepBack();
  }
  if (stepped) {
    player_.Close();
    TryPlayCurrentOrSkip(pendingSkipDirection_, -1);
    return;
  }
  player_.Close();
  playIntent_ = false;
  RefreshPlaybackUi();
  browsing_.NotifyPlaylistChanged();
  browsing_.FlushPendingListRepaint();
}

void PlaybackController::AfterAsyncOpen() {
  browsing_.FlushPendingListRepaint();
  host_.LearnFromOpenedStream();
  host_.RefreshNowPlaying();
  host_.UpdateNextTrackPreload();
  browsing_.SelectPlayingTrackInBrowse();
  RefreshPlaybackUi();
  if (!host_.PostToMain(WM_APP_FINISH_ASYNC_OPEN_UI, 0, 0)) FinishAfterAsyncOpenUi();
}

void PlaybackController::FinishAfterAsyncOpenUi() { CommonTail(); }

void PlaybackController::CancelPendingOpen() {
  EndSkipWalk();
  openGeneration_.fetch_add(1);
  const bool wasPending = openPending_.exchange(false);
  pendingPath_.clear();
  pendingStart_ = -1;
  pendingPaused_ = false;
  if (wasPending && host_.HasMainWindow()) host_.InvalidateWindows();
}

bool PlaybackController::StartPlay() {
  if (!player_.HasTrack()) {
    std::u16string location;
    if (IndexInQueue() && host_.Resolve(queue_.CurrentItem(), location) &&
        IsAsyncLocation(location)) {
      return BeginAsyncCdPlay(-1);
    }
    if (!OpenCurrent()) return false;
  }
  const int32_t state = player_.State();
  if (state == kStatePaused) {
    player_.Resume();
  } else {
    if (state == kStatePlaying && !player_.SeekRequested() && !player_.IoStalled()) {
      host_.UpdateNextTrackPreload();
      return true;
    }
    const bool active = player_.ThreadRunning() || state == kStatePlaying;
    if (active && (player_.SeekRequested() || player_.IoStalled() || player_.SeekCrossfading())) {
      player_.Halt();
    }
    if (!player_.Play()) {
      playIntent_ = false;
      std::string error;
      if (!player_.TakeNotice(error) || error.empty()) error = player_.LastError();
      if (!walk_.quiet) {
        Log("StartPlay failed err=%s", FailureText(error).c_str());
        host_.TellUnplayable(player_.CurrentPath(), error);
      }
      // An empty failure text builds no box.
      const std::u16string text = BuildOutputFailureText(error);
      if (host_.HasMainWindow() && !text.empty()) {
        dialogs_.ShowMessage(text, Localize("msg.audio_output"), PlaybackBoxIcon::Warning);
      }
      return false;
    }
  }
  playIntent_ = true;
  host_.UpdateNextTrackPreload();
  RefreshPlaybackUi();
  return true;
}

// --- the skip walk

bool PlaybackController::MarksHold() const {
  return walk_.queueEdits == queue_.edits && walk_.marked.size() == queue_.items.size();
}

void PlaybackController::MarkCurrentMissing() {
  const auto at = static_cast<size_t>(queue_.index);
  walk_.marked[at] = true;
  ++walk_.markedCount;
  walk_.found.Insert(queue_.items[at]);
  // A removal empties the back history.
  queue_.history.clear();
}

bool PlaybackController::FoundMissing(std::u16string_view path) const {
  return walk_.found.Contains(path);
}

bool PlaybackController::MarkedHere() {
  const auto at = static_cast<size_t>(queue_.index);
  if (walk_.marked[at]) return true;
  if (walk_.found.empty() || !walk_.found.Contains(queue_.items[at])) return false;
  // Another entry of a path found missing goes with it.
  walk_.marked[at] = true;
  ++walk_.markedCount;
  return true;
}

int32_t PlaybackController::ShownIndex() {
  // Where the current entry stands once the entries found missing are gone: counted again only
  // after a move other than the walk's own steps forward.
  if (walk_.countedAt != queue_.index) {
    const auto end = walk_.marked.begin() + queue_.index;
    walk_.markedBefore = static_cast<size_t>(std::count(walk_.marked.begin(), end, true));
    walk_.countedAt = queue_.index;
  }
  return queue_.index - static_cast<int32_t>(walk_.markedBefore);
}

bool PlaybackController::StepPastMissing() {
  // The entry that would move into the place of the ones removed: the next one in list order.
  const auto n = static_cast<int32_t>(queue_.items.size());
  const bool counted = walk_.countedAt == queue_.index;
  int32_t at = queue_.index;
  while (at < n && walk_.marked[static_cast<size_t>(at)]) {
    ++at;
    queue_.index = at;
    if (at < n) MarkedHere();
  }
  if (at >= n) return false;
  queue_.index = at;
  if (counted) {
    walk_.markedBefore += static_cast<size_t>(at - walk_.countedAt);
    walk_.countedAt = at;
  }
  return true;
}

bool PlaybackController::StepOn(int32_t direction) {
  // Entries found missing are passed over as if they were gone already; each is looked at once.
  for (size_t passed = 0; passed <= queue_.items.size(); ++passed) {
    const bool stepped = direction < 0 ? StepBack() : queue_.Next();
    if (!stepped) return false;
    if (!MarkedHere()) return true;
  }
  return false;
}

void PlaybackController::RemoveFoundMissing(bool midWalk) {
  const bool found = walk_.markedCount > 0 || !walk_.found.empty();
  // The passes in the middle of a walk leave the session record to its end: a save for each would
  // pack and write what is left of a huge list again and again on the way.
  const auto payOwedSave = [&] {
    if (midWalk || !walk_.saveOwed) return;
    walk_.saveOwed = false;
    host_.SaveSession();
  };
  // Without finds the marks only follow a list edited meanwhile.
  if (!found && MarksHold()) {
    payOwedSave();
    return;
  }
  if (found && MarksHold()) {
    const uint64_t stampBefore = queue_.items.Stamp();
    queue_.RemoveMarked(walk_.marked);
    // The session's packed copy of a huge list follows the marks off the UI thread; the marks
    // start again below.
    host_.QueueEntriesRemoved(stampBefore, std::move(walk_.marked));
  } else if (found) {
    // The list was edited meanwhile: the entries go by their paths.
    const CompactPathSet& gone = walk_.found;
    queue_.RemoveIf([&gone](const std::u16string& p) { return gone.Contains(p); });
  }
  TellLibrary();
  // A few large blocks, freed where this pass ends.
  CompactPathSet gone = std::move(walk_.found);
  walk_.found.Clear();
  walk_.libraryTold = 0;
  walk_.markedCount = 0;
  walk_.marked.assign(queue_.items.size(), false);
  walk_.queueEdits = queue_.edits;
  walk_.countedAt = -1;
  // The other lists, in one pass each (the library was told above); the pass saves the session.
  if (found) {
    if (midWalk) host_.HoldSessionSaves(true);
    browsing_.RemoveTracksEverywhere(gone);
    if (midWalk) host_.HoldSessionSaves(false);
    walk_.saveOwed = midWalk;
  }
  payOwedSave();
  walk_.letGo += gone.size();
}

void PlaybackController::TellLibrary() {
  const CompactPaths& paths = walk_.found.Paths();
  while (walk_.libraryTold < paths.size()) {
    const size_t end = std::min(paths.size(), walk_.libraryTold + kLibraryBatchPaths);
    std::vector<std::u16string> batch(end - walk_.libraryTold);
    for (size_t i = walk_.libraryTold; i < end; ++i)
      paths.CopyInto(i, batch[i - walk_.libraryTold]);
    browsing_.RemoveTracksFromLibrary(batch);
    walk_.libraryTold = end;
  }
}

void PlaybackController::GiveBackWhatWasLetGo() {
  if (walk_.letGo >= kGiveBackAfterPaths) host_.GiveBackFreedHeap();
  walk_.letGo = 0;
}

void PlaybackController::TellPassedOver() {
  if (walk_.passedOver > kWalkToldEntries) {
    const size_t untold = walk_.passedOver - kWalkToldEntries;
    Log("TryPlayCurrentOrSkip: passed over %zu entries, %zu of them unlogged", walk_.passedOver,
        untold);
    host_.TellMoreUnplayable(untold);
  }
  walk_.passedOver = 0;
}

void PlaybackController::EndSkipWalk() {
  ++walk_.generation;
  walk_.goesOn = false;
  TellPassedOver();
  if (walk_.marked.empty() && walk_.found.empty()) {
    if (walk_.saveOwed) host_.SaveSession();
    walk_.saveOwed = false;
    GiveBackWhatWasLetGo();
    return;
  }
  RemoveFoundMissing();
  walk_.marked = std::vector<bool>();
  GiveBackWhatWasLetGo();
}

bool PlaybackController::TryPlayCurrentOrSkip(int32_t direction, double startSeconds) {
  // A walk still going ends here; what it found missing goes first.
  EndSkipWalk();
  if (!IndexInQueue()) {
    FullReset();
    return false;
  }
  walk_.direction = direction;
  walk_.start = startSeconds;
  walk_.attempt = 0;
  walk_.attempts = queue_.items.size();
  walk_.marked.assign(queue_.items.size(), false);
  walk_.queueEdits = queue_.edits;
  walk_.countedAt = -1;
  return WalkOn();
}

void PlaybackController::ContinueSkipWalk(uint64_t generation) {
  if (!walk_.goesOn || generation != walk_.generation) return;
  walk_.goesOn = false;
  if (!MarksHold()) RemoveFoundMissing(true);
  if (!WalkOn() || walk_.goesOn) return;
  // The walk reached an entry that plays (or opens on the pool): what a start does after it.
  browsing_.SelectPlayingTrackInBrowse();
  if (IndexInQueue()) host_.StartListeningRecord(queue_.CurrentItem());
  host_.UpdateNextTrackPreload();
  CommonTail();
}

bool PlaybackController::WalkOn() {
  const int32_t direction = walk_.direction;
  const int64_t sliceStart = host_.NowMs();
  size_t inSlice = 0;
  // What the walk opens past its first few entries fails without a line (see kWalkToldEntries).
  struct Speaking {
    bool& quiet;
    ~Speaking() { quiet = false; }
  } speaking{walk_.quiet};
  for (; walk_.attempt < walk_.attempts; ++walk_.attempt) {
    if (!IndexInQueue()) break;
    // A long walk lets the windows answer between its slices, and a stop or a close end it there.
    if (++inSlice > kWalkSliceMinEntries && host_.NowMs() - sliceStart >= kWalkSliceMs &&
        host_.HasMainWindow() && host_.PostToMain(WM_APP_SKIP_WALK_ON, walk_.generation, 0)) {
      walk_.goesOn = true;
      // The library forgets the slice's finds now: its share of the removal stays a slice's.
      TellLibrary();
      // Once half the list is found missing it goes from the lists, so they keep no more than
      // twice what stays in them and the removals add up to the list's length.
      if (walk_.markedCount * 2 >= queue_.items.size()) RemoveFoundMissing(true);
      return true;
    }
    const size_t i = walk_.attempt;
    walk_.quiet = walk_.passedOver >= kWalkToldEntries;
    const int32_t index = ShownIndex();
    const std::u16string entry = queue_.CurrentItem();
    std::u16string location;
    const bool resolved = host_.Resolve(entry, location);
    bool stepOn = false;
    // Starts the open track at the start position; false (the track closed) when it does not start.
    const auto startOpened = [&] {
      // A start at or past the end (the file changed since) plays from the beginning.
      const double duration = player_.Duration();
      if (walk_.start > kMinStartSeconds && (duration <= 0 || walk_.start < duration))
        player_.Seek(walk_.start);
      if (StartPlay()) {
        RemoveFoundMissing();
        TellPassedOver();
        if (i > 0) Log("TryPlayCurrentOrSkip: playing after skip index=%d", queue_.index);
        return true;
      }
      if (!walk_.quiet)
        Log("TryPlayCurrentOrSkip: Start failed index=%d path=%s", index,
            WideToUtf8(entry).c_str());
      ++walk_.passedOver;
      player_.Close();
      return false;
    };
    if (player_.HasTrack() && resolved && SamePath(location, player_.CurrentPath())) {
      if (player_.IsDsdTrack()) ApplyDsdOutputMode();
      if (startOpened()) return EndWalk(true);
      stepOn = true;
    } else if (resolved && IsAsyncLocation(location)) {
      // The open task finds the entry by its path: what was found missing goes first.
      RemoveFoundMissing();
      if (BeginAsyncCdPlay(walk_.start, direction == 0 ? 1 : direction)) return EndWalk(true);
      if (!walk_.quiet) Log("TryPlayCurrentOrSkip: async open refused index=%d", ShownIndex());
      ++walk_.passedOver;
      stepOn = true;
    } else if (OpenCurrent()) {
      if (startOpened()) return EndWalk(true);
      stepOn = true;
    } else {
      if (!walk_.quiet) Log("TryPlayCurrentOrSkip: skip unplayable index=%d", index);
      ++walk_.passedOver;
      if (IsMissingLocalFile(entry)) {
        // Removed from every list once the walk ends (or half the list is found missing); the
        // next attempt takes the entry that then moves into its place.
        MarkCurrentMissing();
        if (!StepPastMissing()) {
          // Nothing follows it: the last entry kept comes next, as after its removal.
          RemoveFoundMissing(true);
          if (!IndexInQueue()) break;
        }
        player_.Halt();
        player_.Close();
        continue;
      }
      // Unreachable (its folder or volume is gone) or undecodable: kept in the lists.
      stepOn = true;
    }
    if (stepOn) {
      if (!StepOn(direction)) break;
      player_.Halt();
      player_.Close();
      walk_.start = -1;
    }
  }
  RemoveFoundMissing();
  TellPassedOver();
  Log("TryPlayCurrentOrSkip: no playable track (dir=%d)", direction);
  EndWalk(false);
  FullReset();
  browsing_.NotifyPlaylistChanged();
  return false;
}

bool PlaybackController::EndWalk(bool result) {
  ++walk_.generation;
  walk_.goesOn = false;
  TellPassedOver();
  walk_.marked = std::vector<bool>();
  GiveBackWhatWasLetGo();
  return result;
}

bool PlaybackController::StepBack() {
  if (!IndexInQueue()) return false;
  if (queue_.mode == PlayMode::Shuffle) {
    if (!queue_.history.empty()) {
      const int32_t back = queue_.history.back();
      queue_.history.pop_back();
      if (back < 0 || static_cast<size_t>(back) >= queue_.items.size()) return false;
      queue_.index = back;
      return true;
    }
  }
  if (queue_.index > 0) {
    queue_.index -= 1;
    return true;
  }
  if (queue_.mode == PlayMode::RepeatAll) {
    queue_.index = static_cast<int32_t>(queue_.items.size()) - 1;
    return true;
  }
  return false;
}

// --- transport

void PlaybackController::CommonTail() {
  browsing_.NotifyPlaylistChrome();
  browsing_.FollowPlayingTrack();
}

void PlaybackController::NowPlayingUpdateAfterSwitch() {
  host_.ForgetNowPlaying();
  if (IndexInQueue()) host_.StartListeningRecord(queue_.CurrentItem());
  host_.RefreshNowPlaying();
  browsing_.SelectPlayingTrackInBrowse();
  CommonTail();
}

void PlaybackController::PlayAtIndex(int32_t index, int32_t direction) {
  Log("NOTE play_at_begin index=%d skipDir=%d browseMatch=%d playing=%d", index, direction,
      browsing_.BrowseMatchesPlaying() ? 1 : 0, IndexInQueue() ? queue_.index : -1);
  host_.CommitPlayCount(false);
  if (index < 0 || static_cast<size_t>(index) >= queue_.items.size()) return;
  if (index != queue_.index) queue_.history.clear();
  queue_.index = index;
  if (queue_.mode == PlayMode::Shuffle) {
    const auto it = std::find(queue_.shuffleOrder.begin(), queue_.shuffleOrder.end(), index);
    if (it != queue_.shuffleOrder.end())
      queue_.shufflePos = static_cast<uint64_t>(it - queue_.shuffleOrder.begin());
  }
  const std::u16string p = queue_.CurrentItem();
  const int32_t state = player_.State();
  const bool active = state == kStatePlaying || state == kStatePaused || player_.ThreadRunning();
  const bool restart = active && (player_.NeedsOutputReopenFor(p) || DsdFileNeedsOutputChange(p));
  if (!restart && player_.OutputDsdMode() == kOutputDop && player_.PrepareDopForNext(p)) {
    host_.ExpectPlayerSwitch(p);
    NowPlayingUpdateAfterSwitch();
    return;
  }
  const bool pending = player_.SeekRequested() || player_.IoStalled() || player_.SeekCrossfading();
  const std::u16string open = player_.CurrentPath();
  const bool plainPair = !p.empty() && p != open && !IsCdTrackUrl(p) && !IsCdTrackUrl(open) &&
                         !MediaSource::IsNetworkStream(p) && !MediaSource::IsNetworkStream(open);
  if (!restart && !pending && state == kStatePlaying && plainPair) {
    if (host_.CrossfadeEnabled() && player_.TrackCrossfadeOption() && player_.ThreadRunning() &&
        !player_.BitPerfectDsdActive()) {
      player_.RequestCrossfade(p);
      host_.ExpectPlayerSwitch(p);
      NowPlayingUpdateAfterSwitch();
      return;
    }
    if (player_.HandOver(p)) {
      host_.ExpectPlayerSwitch(p);
      NowPlayingUpdateAfterSwitch();
      return;
    }
  }
  player_.Halt();
  if (!TryPlayCurrentOrSkip(direction > 0 ? 1 : -1, -1) || walk_.goesOn) return;
  browsing_.SelectPlayingTrackInBrowse();
  if (IndexInQueue()) host_.StartListeningRecord(queue_.CurrentItem());
  host_.UpdateNextTrackPreload();
  CommonTail();
}

bool PlaybackController::StartRestored(double startSeconds, bool play) {
  if (!IndexInQueue()) return false;
  std::u16string location;
  bool held = true;
  if (play) {
    if (!TryPlayCurrentOrSkip(1, startSeconds)) return false;
    if (walk_.goesOn) return true;
  } else if (host_.Resolve(queue_.CurrentItem(), location) && IsAsyncLocation(location)) {
    // Opened on the pool, which moves it to the start (when it can seek) and holds it paused.
    if (!BeginAsyncCdPlay(startSeconds > kMinRestoreSeekSeconds ? startSeconds : -1, 1, true))
      return false;
  } else {
    // A start that does not play waits paused at its position, where play resumes it.
    if (!OpenCurrent()) return false;
    const double duration = player_.Duration();
    if (startSeconds > kMinRestoreSeekSeconds && (duration <= 0 || startSeconds < duration))
      player_.Seek(startSeconds);
    held = player_.PlayPaused();
    RefreshPlaybackUi();
  }
  browsing_.SelectPlayingTrackInBrowse();
  host_.StartListeningRecord(queue_.CurrentItem());
  host_.UpdateNextTrackPreload();
  CommonTail();
  return held;
}

void PlaybackController::Play() {
  const int32_t state = player_.State();
  if (state == kStatePaused && player_.HasTrack()) {
    player_.Resume();
    playIntent_ = true;
    RefreshPlaybackUi();
    return;
  }
  if (state == kStatePlaying || player_.ThreadRunning() || state == kStatePaused) return;
  // The track list is the play queue until library browsing shows its own lists.
  if (queue_.items.empty()) return;
  if (!IndexInQueue()) {
    if (queue_.index != 0) queue_.history.clear();
    queue_.index = 0;
    if (queue_.mode == PlayMode::Shuffle) {
      const auto it = std::find(queue_.shuffleOrder.begin(), queue_.shuffleOrder.end(), 0);
      if (it != queue_.shuffleOrder.end())
        queue_.shufflePos = static_cast<uint64_t>(it - queue_.shuffleOrder.begin());
    }
  }
  TryPlayCurrentOrSkip(1, -1);
}

void PlaybackController::TogglePlayPause() {
  if (player_.State() == kStatePlaying) {
    Pause();
  } else {
    Play();
  }
}

void PlaybackController::Pause() {
  if (player_.State() != kStatePlaying) return;
  player_.Pause();
  RefreshPlaybackUi();
}

void PlaybackController::StopPlayback() {
  host_.CommitPlayCount(false);
  playIntent_ = false;
  CancelPendingOpen();
  player_.Halt();
  RefreshPlaybackUi();
}

void PlaybackController::HaltForGoneMedium() {
  playIntent_ = false;
  player_.Halt();
  player_.Close();
}

void PlaybackController::PlayPrevious() {
  if (!IndexInQueue()) return;
  if (!StepBack()) return;
  PlayAtIndex(queue_.index, -1);
}

bool PlaybackController::PlayNext() {
  if (queue_.items.empty() || !queue_.Next()) return false;
  PlayAtIndex(queue_.index, 1);
  return true;
}

bool PlaybackController::RestartCurrentAtPosition() {
  const double position = player_.HasTrack() ? player_.Position() : 0;
  host_.CommitPlayCount(false);
  CancelPendingOpen();
  player_.Halt();
  player_.Close();
  if (!TryPlayCurrentOrSkip(1, position)) {
    RefreshPlaybackUi();
    return false;
  }
  if (walk_.goesOn) return true;
  if (IndexInQueue()) host_.StartListeningRecord(queue_.CurrentItem());
  if (browsing_.BrowseMatchesPlaying() && IndexInQueue()) browsing_.SelectPlayingTrackInBrowse();
  host_.UpdateNextTrackPreload();
  CommonTail();
  return true;
}

void PlaybackController::SetPlayMode(int32_t mode) {
  host_.RememberPlayMode(SkinPlayModeCode(queue_.mode));
  queue_.history.clear();
  queue_.mode = static_cast<PlayMode>(mode);
  if (mode == kModeShuffle && !queue_.items.empty()) {
    queue_.RebuildShuffleOrder();
    if (queue_.index >= 0) {
      const auto it =
          std::find(queue_.shuffleOrder.begin(), queue_.shuffleOrder.end(), queue_.index);
      if (it != queue_.shuffleOrder.end())
        queue_.shufflePos = static_cast<uint64_t>(it - queue_.shuffleOrder.begin());
    }
  }
  host_.RememberPlayMode(SkinPlayModeCode(queue_.mode));
  host_.UpdateNextTrackPreload();
  host_.SaveSession();
  RefreshPlaybackUi();
}

// --- refresh and heartbeat

void PlaybackController::RefreshPlaybackUi() {
  host_.RememberPlayMode(SkinPlayModeCode(queue_.mode));
  if ((host_.HasMainWindow() && !host_.MainWindowVisible()) || !host_.PlaylistWindowVisible()) {
    browsing_.SelectPlayingTrackInBrowse();
    browsing_.ResetMainListPaint();
  }
  host_.InvalidateWindows();
  host_.UpdateOverlay();
}

HeartbeatSnapshot PlaybackController::Heartbeat() {
  HeartbeatSnapshot s;
  const int32_t state = player_.State();
  s.state = state == kStatePlaying ? "Playing" : state == kStatePaused ? "Paused" : "Idle";
  s.title = host_.NowPlayingTitle();
  if (player_.HasTrack()) {
    s.path = player_.CurrentPath();
  } else if (IndexInQueue()) {
    s.path = queue_.CurrentItem();
  }
  s.index = IndexInQueue() ? queue_.index : -1;
  s.count = static_cast<int32_t>(queue_.items.size());
  s.position = player_.Position();
  s.duration = player_.Duration();
  s.volume = static_cast<float>(player_.Volume());
  s.exclusive = player_.Exclusive();
  s.playerError = FailureText(player_.LastError());
  s.playlistError = queue_.lastError;
  char extra[kHeartbeatExtraBytes];
  std::snprintf(extra, sizeof(extra), "skin=%s backend=%s/%s list=\"%s\"", host_.SkinId().c_str(),
                player_.DecoderBackendName().c_str(), player_.OutputBackendName().c_str(),
                WideToUtf8(queue_.sourceName).c_str());
  s.extra = extra;
  ReadProcessMemory(&s.workingSet, &s.privateBytes, &s.pagefile);
  s.windowSystem = host_.WindowSystemName();
  s.renderer = host_.RendererName();
  return s;
}

void PlaybackController::LogHeartbeat() {
  RuntimeLog& log = RuntimeLog::Instance();
  if (!log.IsStarted()) return;
  log.Heartbeat(Heartbeat());
}

// --- output

std::u16string PlaybackController::BuildOutputFailureText(const std::string& error) {
  if (error.empty() || FailureIs(error, kDecodeInterrupted)) return {};
  const std::string words = FailureText(error);
  if (!FailureIs(error, kOutputDeviceNotConnected)) return Utf8ToWide(words);
  const UsbAudioHardwareInfo info = QueryUsbAudioHardware(player_.DeviceId());
  if (info.name.empty()) return Utf8ToWide(words);
  std::string detail = words;
  const size_t marker = words.find(kUsbMarker);
  if (words.size() > kMinTextForUsbCut && marker != std::string::npos) detail.resize(marker);
  const std::u16string named = AudioDeviceDisplayName(info.name, info.description);
  const std::u16string display = named.empty() ? std::u16string(kNoName) : named;
  const char* key = "msg.asio_no_device";
  if (info.IsUsbDevice() && info.xmos) {
    key = "msg.asio_usb_unclaimed_xmos";
  } else if (info.IsUsbDevice()) {
    key = "msg.asio_usb_unclaimed";
  }
  return LocalizeFormat(
      key, {Utf8ToWide(detail), info.name, display, Localize("msg.asio_inf_ids_unknown"), kNoName});
}

void PlaybackController::ReportOutputOpenFailure() {
  if (!player_.TakeDeviceBusy()) return;
  RefreshPlaybackUi();
  const std::string error = player_.LastError();
  busyFailureShown_ = error;
  std::u16string text = BuildOutputFailureText(error);
  if (text.empty()) {
    const std::u16string device = player_.DeviceDisplayName();
    text =
        LocalizeFormat1("msg.device_exclusive", device.empty() ? std::u16string(kNoName) : device);
  }
  ShowAudioOutputMessage(text);
}

void PlaybackController::ReportPlaybackInterrupted() {
  // Read before the notice: a thread seen ended has raised every notice it will.
  const bool ended = !player_.ThreadRunning();
  std::string notice;
  if (!player_.TakeNotice(notice)) {
    if (ended) busyFailureShown_.clear();
    return;
  }
  // The notice of the failure the busy box already showed is not shown again.
  const bool shown = !busyFailureShown_.empty() && notice == busyFailureShown_;
  busyFailureShown_.clear();
  RefreshPlaybackUi();
  if (shown || !host_.HasMainWindow()) return;
  if (notice.empty()) notice = player_.LastError();
  // BuildOutputFailureText gives nothing for an empty text and the interruption itself.
  const std::u16string text = BuildOutputFailureText(notice);
  if (text.empty()) return;
  // The busy flag goes up before the notice of the same failure: a flag raised since the tick's
  // busy report looked belongs to this notice, whose box stands for both.
  player_.TakeDeviceBusy();
  ShowAudioOutputMessage(text);
}

void PlaybackController::ShowPendingFormatError() {
  std::string notice;
  if (!player_.TakeRateFallbackNotice(notice) || !host_.HasMainWindow()) return;
  dialogs_.ShowMessage(notice.empty() ? std::u16string(Localize("msg.format_not_supported"))
                                      : FailureTextWide(notice),
                       Localize("msg.audio_format"), PlaybackBoxIcon::Information);
}

void PlaybackController::ShowAudioOutputMessage(const std::u16string& text,
                                                const std::u16string& caption) {
  if (!host_.HasMainWindow() || text.empty()) return;
  dialogs_.ShowMessage(text,
                       caption.empty() ? std::u16string(Localize("msg.audio_output")) : caption,
                       PlaybackBoxIcon::Warning);
}

bool PlaybackController::IsPlayingDsd() { return player_.HasTrack() && player_.IsDsdTrack(); }

int32_t PlaybackController::CurrentAudioOutputChoice() {
  if (IsPlayingDsd()) {
    switch (player_.OutputDsdMode()) {
      case kOutputDop:
        return 1;
      case kOutputNative:
        return 3;
      case kOutputNativeAlt:
        return 2;
      default:
        return 0;
    }
  }
  const int32_t requested = player_.RequestedDsdMode();
  return requested >= 0 && requested <= 3 ? requested : 0;
}

bool PlaybackController::DsdFileNeedsOutputChange(std::u16string_view path) {
  int32_t setting = host_.DsdBitPerfectMode();
  if (setting == 2) setting = kDsdModeNative;
  if (setting < 1 || setting > 3 || path.empty()) return false;
  if (!EndsWithNoCase(path, u".dsf") && !EndsWithNoCase(path, u".dff")) return false;
  const int32_t m = player_.OutputDsdMode();
  if (setting == kDsdModeDop) return m != kOutputDop;
  return m != kOutputNative && m != kOutputNativeAlt;
}

void PlaybackController::ApplyDsdOutputMode() {
  if (!IsPlayingDsd()) return;
  dsdInUse_ = true;
  if (player_.BackendKind() == kBackendNativeDsd) return;
  int32_t setting = host_.DsdBitPerfectMode();
  bool keep = false;
  if (setting == kDsdModeDop) {
    keep = player_.BackendKind() == kBackendSystem && player_.Exclusive();
  } else if (setting == 2 || setting == kDsdModeNative) {
    setting = kDsdModeNative;
  } else {
    const int32_t requested = player_.RequestedDsdMode();
    if (requested >= 1 && requested <= 3) player_.SetRequestedDsdMode(0);
    return;
  }
  int32_t requested = player_.RequestedDsdMode();
  if (requested < 0 || requested > 3) requested = 0;
  if (setting != requested || !keep) SetOutputMode(setting);
}

bool PlaybackController::SetOutputMode(int32_t mode) {
  const int32_t m = mode == 2 ? kDsdModeNative : (mode >= 0 && mode <= 3 ? mode : 0);
  player_.SetRequestedDsdMode(m);
  bool result = true;
  if (m == kDsdModeDop) {
    if (player_.BackendKind() == kBackendSystem && player_.Exclusive()) {
      result = player_.ReopenOutputAtPosition();
    } else {
      result = player_.SetWasapiExclusive(true);
      if (result) {
        host_.SaveSession();
        RefreshPlaybackUi();
        ShowPendingFormatError();
      }
      player_.SetRequestedDsdMode(kDsdModeDop);
    }
    std::string dropped;
    player_.TakeRateFallbackNotice(dropped);
  } else if (m == kDsdModeNative) {
    result = false;
  }
  RefreshPlaybackUi();
  return result;
}

void PlaybackController::RestoreOutputAfterDsd() {
  if (!dsdInUse_) return;
  dsdInUse_ = false;
  player_.SetRequestedDsdMode(0);
  if (player_.BackendKind() == kBackendSystem && !player_.Exclusive()) return;
  // The Player's own command, stopped or playing: it resets its DSD path, moves the output back
  // to the shared system backend and restarts where it was.
  if (player_.SetWasapiExclusive(false)) return;
  Log("RestoreOutputAfterDsd shared fail: %s", FailureText(player_.LastError()).c_str());
}

void PlaybackController::AddKsMenuEntry(KsMenuEntry entry) {
  for (const KsMenuEntry& e : ksMenu_) {
    if (e.id == entry.id) return;
  }
  ksMenu_.push_back(std::move(entry));
}

const std::vector<KsMenuEntry>& PlaybackController::BuildKsDeviceMenu() {
  ksMenu_.clear();
  const std::vector<RenderDeviceEntry> all = EnumerateRenderDevices();
  if (player_.BackendKind() != kBackendNativeDsd) {
    for (const RenderDeviceEntry& d : all) ksMenu_.push_back({d.id, d.name});
    return ksMenu_;
  }
  for (const RenderDeviceEntry& d : all) {
    if (d.id.empty()) {
      AddKsMenuEntry({d.id, d.name});
      break;
    }
  }
  for (const RenderDeviceEntry& d : all) {
    if (!d.id.empty() && QueryUsbAudioHardware(d.id).IsUsbDevice()) AddKsMenuEntry({d.id, d.name});
  }
  const std::u16string current = player_.DeviceId();
  if (!current.empty()) {
    std::u16string name = GetRenderDeviceFriendlyName(current);
    AddKsMenuEntry({current, name.empty() ? current : name});
  }
  Log("KS menu native-capable count=%zu all=%zu curId='%s'", ksMenu_.size(), all.size(),
      WideToUtf8(current).c_str());
  return ksMenu_;
}

bool PlaybackController::SwitchKsDevice(size_t index) {
  if (index >= ksMenu_.size()) return false;
  const KsMenuEntry entry = ksMenu_[index];
  const bool native = player_.BackendKind() == kBackendNativeDsd;
  if (native) {
    Log("KS device switch request name='%s' id='%s' curId='%s'", WideToUtf8(entry.name).c_str(),
        WideToUtf8(entry.id).c_str(), WideToUtf8(player_.DeviceId()).c_str());
  }
  const bool ok = player_.SetOutputDevice(entry.id);
  if (!ok && native) {
    Log("KS device switch rejected err='%s' restoredId='%s'",
        FailureText(player_.LastError()).c_str(), WideToUtf8(player_.DeviceId()).c_str());
  }
  return ok;
}
