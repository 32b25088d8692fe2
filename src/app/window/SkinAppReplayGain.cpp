// SkinApp's ReplayGain: the track menu's scan (the chosen tracks measured on the pool, several at
// once, under the progress window while the windows keep running, album values when asked, the tags
// written on the UI thread, never into the playing file, and a summary) and the setting passed to
// the Player.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/BackgroundJob.h"
#include "dialogs/ProgressWindow.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "engine/ReplayGainAnalysis.h"
#include "engine/ReplayGainCache.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "foundation/ThreadPool.h"
#include "media/AudioFileTypes.h"
#include "media/CdLocations.h"
#include "media/NetworkLocations.h"
#include "media/PlayableAudio.h"
#include "media/ZipAudio.h"
#include "metadata/TagService.h"
#include "platform/window/WindowSystem.h"
#include "windows/MainSkinWindow.h"

namespace {

constexpr char16_t kCaption[] = u"Zelvo";
constexpr char16_t kDsfExtension[] = u".dsf";
constexpr char16_t kDffExtension[] = u".dff";
// The Player's ReplayGain modes.
constexpr int32_t kReplayGainOff = 0;
constexpr int32_t kReplayGainTrack = 1;
constexpr int32_t kReplayGainAlbum = 2;
constexpr int32_t kSourceModeAlbum = 1;
constexpr char kScanHelperTaskName[] = "SkinApp::ReplayGainScanTrack";

// One chosen track of a scan.
struct ScanTrack {
  std::u16string path;
  ReplayGainValues values;
  std::vector<double> blocks;
  bool analysed = false;
  bool skippedPlaying = false;
  bool failed = false;
};

std::u16string Number(size_t n) { return LocalizeNumberWide(n); }

std::u16string ZipArchiveOf(const std::u16string& path) {
  std::u16string archive;
  std::u16string entry;
  return ZipAudio::ParseZipAudioUrl(path, archive, entry) ? archive : std::u16string();
}

// Runs measure(i) for i in 0..count-1 on this thread and on helpers from the pool at once. Each
// thread takes the next index in turn, so the work ends even when no helper gets a worker. No
// index is taken once cancel is set; started(i, done) and finished(done) are called one at a time,
// in the order the indexes are taken and finished. Returns when every taken index has finished.
void MeasureInParallel(size_t count, const std::atomic<bool>& cancel,
                       const std::function<void(size_t index, size_t done)>& started,
                       const std::function<void(size_t index)>& measure,
                       const std::function<void(size_t done)>& finished) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable idle;
    size_t next = 0;
    size_t running = 0;
    size_t done = 0;
    bool closed = false;  // the caller has returned: a late helper touches nothing else
  };
  const auto shared = std::make_shared<Shared>();
  // A helper reaches the references below only while an index it took runs, and the caller waits
  // for those before it returns.
  const auto run = [shared, count, &cancel, &started, &measure, &finished] {
    for (;;) {
      size_t index = 0;
      {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->closed || shared->next >= count || cancel.load()) return;
        index = shared->next++;
        ++shared->running;
        started(index, shared->done);
      }
      measure(index);
      std::lock_guard<std::mutex> lock(shared->mutex);
      --shared->running;
      finished(++shared->done);
      shared->idle.notify_all();
    }
  };
  ThreadPool& pool = ThreadPool::Instance();
  const size_t helpers = std::min<size_t>(count, pool.WorkerCount()) - 1;
  for (size_t i = 0; i < helpers; ++i) pool.Submit(kScanHelperTaskName, run);
  run();
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->idle.wait(lock, [&] { return shared->running == 0; });
  shared->closed = true;
}

}  // namespace

bool SkinApp::IsReplayGainScannable(const std::u16string& path) {
  if (path.empty() || CdRom::IsCdAudioUrl(path) || CdRom::IsCdDiscUrl(path) ||
      MediaSource::IsNetworkStream(path) || MediaSource::HasVideoExtension(path))
    return false;
  const bool zip = ZipAudio::IsZipAudioUrl(path);
  const std::u16string extension =
      zip ? ZipAudio::EntryExtension(path) : ToLowerWide(LowerCaseExtension(path));
  if (extension == kDsfExtension || extension == kDffExtension) return false;
  return zip || IsAudioFile(path);
}

bool SkinApp::IsSameZipArchive(const std::u16string& a, const std::u16string& b) {
  if (a.empty() || b.empty()) return false;
  const std::u16string first = ZipArchiveOf(a);
  const std::u16string second = ZipArchiveOf(b);
  return !first.empty() && !second.empty() && SamePath(first, second);
}

void SkinApp::SetReplayGainAnalyzer(ReplayGainAnalyzer analyzer) {
  rgAnalyzer_ = std::move(analyzer);
}

void SkinApp::RunReplayGainScan(std::vector<std::u16string> paths, bool album) {
  if (rgScanRunning_.load()) return;
  std::vector<ScanTrack> tracks;
  for (std::u16string& path : paths) {
    if (IsReplayGainScannable(path))
      tracks.push_back({std::move(path), {}, {}, false, false, false});
  }
  const zwin::WindowHandle main = mainWindow_ ? mainWindow_->Hwnd() : 0;
  if (tracks.empty()) {
    dialogs_->ShowMessage(Localize("msg.rg_scan_none"), kCaption, MessageBoxIcon::Information);
    return;
  }
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  // Without a window system no progress window can show: the scan runs without one.
  if (!system) {
    dialogs_->ShowMessage(Localize("msg.rip_progress_fail"), kCaption, MessageBoxIcon::Warning);
  }
  rgScanRunning_.store(true);
  const std::u16string playing =
      player_ && player_->Engine()->open.load() ? player_->CurrentPath() : std::u16string();
  const std::u16string playingZip = panes_ ? Browser().PlayingZipArchivePath() : std::u16string();
  const size_t n = tracks.size();
  const std::u16string title = Localize("msg.rg_scan_progress_title");
  SetDialogAppWindows([this] { return DialogModalWindows(); });

  // The analysis on the pool, several tracks at once: Cancel is seen before and after each track.
  const ReplayGainAnalyzer analyze =
      rgAnalyzer_ ? rgAnalyzer_
                  : [](const std::u16string& path, ReplayGainValues& out, std::string* error,
                       std::vector<double>* blocks, const std::atomic<bool>&) {
                      return ReplayGain::AnalyzeFile(path, out, error, nullptr, blocks);
                    };
  const auto measure = [&](ScanTrack& t, const std::atomic<bool>& cancel) {
    const std::u16string zip = ZipArchiveOf(t.path);
    if (SamePath(t.path, playing) ||
        (!playingZip.empty() && !zip.empty() && SamePath(zip, playingZip)) ||
        IsSameZipArchive(playing, t.path)) {
      t.skippedPlaying = true;
      return;
    }
    std::string error;
    if (analyze(t.path, t.values, &error, &t.blocks, cancel) && t.values.hasTrackGain) {
      t.analysed = true;
    } else {
      t.failed = true;
    }
  };
  const bool analysed = skinapp::RunBackgroundJobWithProgress(
      main, title, Localize("msg.rip_preparing"),
      [&](std::atomic<bool>& cancel, const skinapp::ProgressFn& progress) {
        MeasureInParallel(
            n, cancel,
            [&](size_t i, size_t done) {
              const std::u16string status =
                  LocalizeFormat("msg.rg_scan_progress_status", {Number(i + 1), Number(n)});
              progress(static_cast<int32_t>(done), static_cast<int32_t>(n), status.c_str());
            },
            [&](size_t i) { measure(tracks[i], cancel); },
            [&](size_t done) {
              progress(static_cast<int32_t>(done), static_cast<int32_t>(n), nullptr);
            });
      });
  bool cancelled = !analysed;

  if (!cancelled && album) {
    std::vector<ReplayGainValues> values;
    std::vector<std::vector<double>> blocks;
    for (const ScanTrack& t : tracks) {
      if (!t.analysed) continue;
      values.push_back(t.values);
      blocks.push_back(t.blocks);
    }
    ReplayGain::ComputeAlbumGains(values, blocks);
    size_t k = 0;
    for (ScanTrack& t : tracks) {
      if (!t.analysed) continue;
      t.values.hasAlbumGain = values[k].hasAlbumGain;
      t.values.albumGain = values[k].albumGain;
      t.values.hasAlbumPeak = values[k].hasAlbumPeak;
      t.values.albumPeak = values[k].albumPeak;
      ++k;
    }
  }

  // The writing on this thread: the open track is released around each write.
  size_t written = 0;
  size_t writeFailures = 0;
  if (!cancelled) {
    ProgressWindow window;
    const bool shown = system && window.Create(main, title, Localize("msg.rip_preparing"));
    size_t k = 0;
    for (const ScanTrack& t : tracks) {
      if (!t.analysed) continue;
      if (shown) {
        const std::u16string status =
            LocalizeFormat("msg.rg_scan_write_status", {Number(k + 1), Number(n)});
        window.Update(static_cast<int32_t>(k), static_cast<int32_t>(n), status.c_str());
        if (!window.PumpMessages() || window.Cancelled()) {
          cancelled = true;
          break;
        }
      }
      ++k;
      ReleaseTrackForTagWrite(t.path);
      std::string error;
      const ReplayGainWriteStatus status =
          WriteFileReplayGain(t.path, TagValuesOf(t.values), &error);
      ReopenAfterTagWrite(true);
      if (status == kReplayGainFailed) {
        ++writeFailures;
      } else {
        ++written;
      }
      // Playback can use the values even when the file could not take them.
      ReplayGainCache::Instance().Store(t.path, t.values);
    }
    if (written + writeFailures > 0) ReplayGainCache::Instance().Flush();
    if (shown) window.Close(main);  // the main window comes back to the front
  }
  rgScanRunning_.store(false);
  if (player_ && player_->Engine()->open.load() && settings_.replayGainEnabled)
    player_->RefreshReplayGain();

  size_t skipped = 0;
  size_t failed = 0;
  for (const ScanTrack& t : tracks) {
    skipped += t.skippedPlaying ? 1 : 0;
    failed += t.failed ? 1 : 0;
  }
  std::u16string text =
      LocalizeFormat("msg.rg_scan_summary", {Number(written + writeFailures), Number(writeFailures),
                                             Number(written), Number(skipped), Number(failed)});
  if (cancelled) {
    text = std::u16string(Localize("msg.rg_scan_cancelled")) + u"\n" + text;
  } else if (skipped > 0) {
    text += u"\n" + std::u16string(Localize("msg.rg_scan_skip_playing"));
  }
  dialogs_->ShowMessage(text, kCaption, MessageBoxIcon::Information);
}

void SkinApp::ApplyReplayGainSetting() {
  const int32_t mode = !settings_.replayGainEnabled                         ? kReplayGainOff
                       : settings_.replayGainSourceMode == kSourceModeAlbum ? kReplayGainAlbum
                                                                            : kReplayGainTrack;
  if (!player_) return;
  Player::Impl& engine = *player_->Engine();
  engine.replayGainMode.exchange(mode);
  player_->RefreshReplayGain();
  engine.clipGuard.exchange(true);
  player_->RefreshReplayGain();
}

bool SkinApp::RunReplayGainCommand(uint32_t command) {
  if (command != kCmdReplayGainTracks && command != kCmdReplayGainAlbums) return false;
  RunReplayGainScan(TrackCommandTargets(), command == kCmdReplayGainAlbums);
  return true;
}
