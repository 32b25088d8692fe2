#include "app/console/ConsoleScan.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "app/console/ConsoleBrowse.h"
#include "app/console/ConsoleError.h"
#include "app/console/ConsoleLocation.h"
#include "foundation/AppMessages.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "library/AudioCollection.h"
#include "library/LibraryPaths.h"
#include "library/MediaLibrary.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotSaved = 3;
constexpr int kExitInterrupted = 130;
// The program's whole shutdown budget.
constexpr uint32_t kStopBudgetMs = 100;
constexpr uint64_t kBytesPerKilobyte = 1024;
// How often the console looks at Ctrl-C while no message comes.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The console's stand-in for the main window: the library's messages, in order.
class ConsoleWindow final : public MessageTarget {
 public:
  struct Message {
    uint32_t id = 0;
    uint64_t generation = 0;
  };
  void Post(uint32_t message, uint64_t wParam, int64_t) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back({message, wParam});
    }
    posted_.notify_one();
  }
  bool Next(Message& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!posted_.wait_for(lock, kPollInterval, [this] { return !messages_.empty(); })) return false;
    out = messages_.front();
    messages_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;  // guards messages_
  std::condition_variable posted_;
  std::deque<Message> messages_;
};

// What the scan set aside and why, each file named under its reason; the tracks it reports are
// only what it kept, and the two add up to the audio files it met.
void PrintSkippedFiles(const MediaLibrary& library, std::FILE* out) {
  const LibrarySkipped skipped = library.Skipped();
  const std::vector<LibrarySkippedFile> files = library.SkippedFiles();
  const std::string kilobytes = LocalizeNumber(kMinAudioFileBytes / kBytesPerKilobyte);
  for (const SkipReason reason : kSkipReasons) {
    const uint64_t count = skipped.Count(reason);
    if (count == 0) continue;
    std::fprintf(out, "%s\n",
                 LocalizeUtf8(CountKey(SkipReasonCountKey(reason), count).c_str(),
                              {LocalizeNumber(count), kilobytes})
                     .c_str());
    for (const LibrarySkippedFile& file : files)
      if (file.reason == reason)
        std::fprintf(out, "  %s\n", TerminalText(PathToBytes(file.path)).c_str());
  }
  const uint64_t total = skipped.Total();
  std::fprintf(out, "%s\n",
               LocalizeUtf8("console.scan_files_total",
                            {LocalizeCountUtf8("console.audio_files", skipped.found),
                             LocalizeCountUtf8("console.track_count",
                                               skipped.found >= total ? skipped.found - total : 0),
                             LocalizeCountUtf8("console.skipped_count", total)})
                   .c_str());
}

}  // namespace

int RunScanCommand(const std::vector<std::string>& folders, bool watch,
                   const volatile std::sig_atomic_t* interrupted) {
  if (folders.empty()) {
    PrintConsoleError("console.arg.folders", {"--scan"});
    return kExitUsage;
  }
  // A folder whose name no list of folders keeps is refused, and nothing of the library changes.
  for (const std::string& folder : folders) {
    const std::string refusal = LibraryFolderRefusal(ConsoleLocation(folder));
    if (refusal.empty()) continue;
    std::fprintf(stderr, "zelvo: %s\n", FailureText(refusal).c_str());
    return kExitUsage;
  }
  // A folder that is not there, or a file named as one, is told: the scan finds nothing in it.
  bool allFolders = true;
  for (const std::string& folder : folders) {
    zfs::FileStatus status;
    const bool got = zfs::GetStatus(ConsoleLocation(folder), &status);
    if (got && status.exists && status.isDirectory) continue;
    PrintConsoleError(got && status.exists ? "console.scan_not_folder" : "console.scan_no_folder",
                      {TerminalText(folder)});
    allFolders = false;
  }
  // Declared before the library, which stops its worker when it goes.
  auto window = std::make_shared<ConsoleWindow>();
  MediaLibrary library;
  // A scan that ends with the program leaves no watches behind.
  library.SetWatchFolders(watch);
  std::vector<LibraryFolder> list;
  for (const std::string& folder : folders) list.push_back({ConsoleLocation(folder), true});
  if (!library.ReplaceFolders(list)) {
    // Nothing of the scan could be saved; the library keeps the reason for the next look at it.
    library.NoteScanNotStarted();
    std::fprintf(
        stderr, "zelvo: %s\n",
        LocalizeTerminal("console.scan_not_saved", {FailureText(library.ScanFailure())}).c_str());
    return kExitNotSaved;
  }
  library.SetNotifyWindow(window, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);

  const auto start = std::chrono::steady_clock::now();
  library.RequestFullRescan();
  const uint64_t scan = library.Generation();
  bool scanned = false;
  while (!*interrupted) {
    ConsoleWindow::Message m;
    if (!window->Next(m)) continue;
    if (m.id == WM_APP_LIBRARY_PROGRESS && !scanned) {
      // One counter per line: the files found while the folders are walked, then the tags read.
      const LibraryProgress& p = library.Progress();
      const uint64_t total = p.total.load();
      if (p.indeterminate) {
        std::printf("\r%s   ", LocalizeCountUtf8("console.scan_found", p.done.load()).c_str());
      } else if (total > 0) {
        std::printf("\r%s   ", LocalizeUtf8("console.scan_progress",
                                            {LocalizeNumber(p.done.load()), LocalizeNumber(total)})
                                   .c_str());
      }
      std::fflush(stdout);
    } else if (m.id == WM_APP_LIBRARY_CHANGED && m.generation >= scan && !scanned) {
      // (A later generation: damaged pages made the library start over with a scan of its own.)
      scanned = true;
      const std::string failure = library.ScanFailure();
      if (!failure.empty()) {
        std::printf("\n");
        std::fprintf(stderr, "zelvo: %s\n",
                     LocalizeTerminal("console.scan_not_saved", {FailureText(failure)}).c_str());
        return kExitNotSaved;
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("\r%s\n",
                  LocalizeUtf8("console.scan_done",
                               {LocalizeCountUtf8("console.track_count",
                                                  static_cast<uint64_t>(library.TrackCount())),
                                LocalizeCountUtf8("console.tags_read", library.TagsRead()),
                                LocalizeDecimal(seconds, 2)})
                      .c_str());
      PrintSkippedFiles(library, stdout);
      if (library.WatchFailed()) std::printf("%s\n", LocalizeUtf8("console.watch_failed").c_str());
      PrintLibraryClasses(library, stdout);
      if (!watch) break;
      std::printf("%s\n", LocalizeUtf8("console.watching").c_str());
    } else if (m.id == WM_APP_LIBRARY_CHANGED && scanned) {
      std::printf("%s\n", LocalizeCountUtf8("console.track_count",
                                            static_cast<uint64_t>(library.TrackCount()))
                              .c_str());
    }
    std::fflush(stdout);
  }
  if (!*interrupted) return allFolders ? kExitOk : kExitFailed;
  std::printf("\n%s\n", LocalizeUtf8("console.stopped").c_str());
  std::fflush(stdout);
  if (!library.StopWorker(true, kStopBudgetMs)) std::_Exit(kExitInterrupted);
  return kExitInterrupted;
}
