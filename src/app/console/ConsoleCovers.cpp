/*
 * Runs the cover commands of the console: showing and stepping through the main cover, fetching a
 * list cover, setting or clearing a user cover, emptying the cache and probing a folder.
 * ParseConsoleCoverOption is called for each argument and fills the options,
 * HasConsoleCoverCommand tells whether they name a command, and RunConsoleCoverCommand picks one
 * and returns 0 or 1. The cover service works on background tasks that report by messages, so the
 * commands hand it small message targets in place of a window and wait on those before they read a
 * result.
 */
#include "app/console/ConsoleCovers.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "app/console/ConsoleError.h"
#include "foundation/AppMessages.h"
#include "foundation/SettingsStore.h"
#include "image/Bc7Decoder.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "metadata/TagService.h"
#include "platform/fs/FileSystem.h"
#include "services/CoverArtService.h"

namespace {

constexpr int kProbeDecodeSize = 1024;

// The value after the option; without one, the key says what it needs ({0} the option, {1} the
// extra argument).
bool TakeValue(int argc, char** argv, int& i, std::string& out, const char* needs, bool& ok,
               std::string_view extra = {}) {
  // Returns true even without a value, because the option itself was recognised; the failure
  // travels in ok. A following argument is taken as it stands, even if it starts with dashes.
  if (i + 1 >= argc) {
    PrintConsoleError(needs, {argv[i], extra});
    ok = false;
    return true;
  }
  out = argv[++i];
  return true;
}

// The console's window: a queue of ready messages it waits on.
class ReadyQueue : public MessageTarget {
 public:
  void Post(uint32_t, uint64_t, int64_t) override {
    std::lock_guard lock(mutex_);
    ++posted_;
    cv_.notify_all();
  }
  // Waits until the service has no task in flight (checking at each message, and at least every
  // kWaitStepMs while a task runs).
  void WaitIdle(CoverArtService& service) {
    // Loops on the service's own task count, not on the messages, so a task that ends without
    // posting is noticed at the next timed check.
    std::unique_lock lock(mutex_);
    while (service.TasksInFlight() > 0) cv_.wait_for(lock, std::chrono::milliseconds(kWaitStepMs));
  }

 private:
  static constexpr int kWaitStepMs = 20;
  std::mutex mutex_;
  std::condition_variable cv_;
  int posted_ = 0;
};

void PrintMainCover(CoverArtService& service) {
  const CoverArtCore::MainCoverInfo info = service.Info();
  if (!info.shown) {
    std::printf("cover: none\n");
    return;
  }
  // A picture from the numbered cache is named by its index, as "artist picture 3"; others by
  // their path, and an empty path prints as "(not cached)".
  const std::string source = info.fromNumberedCache
                                 ? "artist picture " + std::to_string(info.imageIndex)
                                 : TerminalText(PathToBytes(info.sourcePath));
  std::printf("cover: %s source=%s %dx%d\n", info.artistStage ? "artist" : "album",
              source.empty() ? "(not cached)" : source.c_str(), info.width, info.height);
}

bool WritePicture(const PixelImagePtr& shown, const std::string& path) {
  if (!shown) return false;
  // A private copy: the shown picture may be BC7, which is expanded for the PNG.
  PixelImage copy(MemCategory::CoverCache, "Console.cover");
  copy.format = shown->format;
  // Reserves as many bytes as the shown picture occupies in its current format, since the copy
  // takes the data over unchanged before any expansion.
  if (!copy.storage.Reserve(shown->storage.size)) return false;
  std::memcpy(copy.storage.data, shown->pixels, shown->storage.size);
  // Points at the copy's own storage; keeping the shared pointer would make the decode and the
  // encoder work on the shown picture.
  copy.pixels = copy.storage.data;
  copy.width = shown->width;
  copy.height = shown->height;
  copy.stride = shown->stride;
  // The copy gets an id of its own, so it cannot be taken for the shown picture.
  copy.id = NextPixelImageId();
  if (copy.format == PixelImageFormat::Bc7 && !DecodeBc7ImageHook(copy)) return false;
  std::vector<uint8_t> png;
  if (!EncodeCoverPng(copy.pixels, copy.width, copy.height, png)) return false;
  return zfs::WriteFileAtomic(
      PathFromBytes(path), std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// The cover service as the settings configure it (store address, network switch, cache format).
std::unique_ptr<CoverArtService> ServiceFromSettings(bool offline) {
  SettingsStore settingsStore;
  AppSettings settings;
  settingsStore.Load(settings);
  CoverArtOptions options;
  options.musicStoreBase = settings.webServices.musicStore;
  auto service = std::make_unique<CoverArtService>(std::move(options));
  // Both must agree: --offline can switch the network off but cannot switch it on against the
  // setting.
  service->SetNetworkEnabled(settings.networkCover && !offline);
  service->SetDiskCacheFormat(settings.coverDiskCacheFormat);
  return service;
}

int RunMainCover(const ConsoleCoverOptions& o) {
  // A file that cannot be read is told; the names given may still find a cover.
  CheckConsoleFile(o.coverFile);
  std::unique_ptr<CoverArtService> owned = ServiceFromSettings(o.offline);
  CoverArtService& service = *owned;

  const std::u16string file = PathFromBytes(o.coverFile);
  std::u16string artist = Utf8ToWide(o.artist), album = Utf8ToWide(o.album);
  TrackTags tags;
  // The tags are read just when a name is missing, and they fill that gap only: with --artist
  // given and no --album, the artist stays as typed and the album comes from the file.
  if ((artist.empty() || album.empty()) && ReadFileTags(file, tags, nullptr, false)) {
    if (artist.empty()) artist = *tags.artist;
    if (album.empty()) album = *tags.album;
  }
  auto queue = std::make_shared<ReadyQueue>();
  service.Request(queue, WM_APP_COVER_READY, 1, artist, album, u"", file);
  queue->WaitIdle(service);
  PrintMainCover(service);
  for (int i = 0; i < o.next; ++i) {
    // Stops early when there is no further picture, so --next 5 may print fewer than five more
    // lines.
    if (!service.AdvanceNext()) break;
    queue->WaitIdle(service);
    PrintMainCover(service);
  }
  // Judges the cover shown after the last step. A failed picture or thumbnail file below turns the
  // code into 1 even though a cover was found.
  int rc = service.Info().shown ? 0 : 1;
  if (!o.outPath.empty() && !WritePicture(service.CurrentImage(), o.outPath)) {
    PrintConsoleError("console.no_picture_written", {TerminalText(o.outPath)});
    rc = 1;
  }
  if (!o.thumbnailPath.empty()) {
    std::vector<uint8_t> bytes;
    if (!service.GetSmtcThumbnail(bytes) ||
        !zfs::WriteFileAtomic(
            PathFromBytes(o.thumbnailPath),
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
      PrintConsoleError("console.no_thumbnail_written", {TerminalText(o.thumbnailPath)});
      rc = 1;
    }
  }
  return rc;
}

// The console's window for list covers: it records the pump and ready messages it gets.
class ListCoverWindow : public MessageTarget {
 public:
  // Keeps the message codes in order of arrival, because the pump and ready messages need
  // different handling.
  void Post(uint32_t message, uint64_t, int64_t) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
    cv_.notify_all();
  }
  // Waits for the next message; 0 after timeoutMs with nothing.
  uint32_t Next(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The predicate covers a message that arrived before the wait began, as well as wake-ups
    // without one.
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [this] { return !messages_.empty(); }))
      return 0;
    const uint32_t message = messages_.front();
    messages_.erase(messages_.begin());
    return message;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint32_t> messages_;
};

// Pumps the queue as a window does until the key's result arrives or nothing is left to do.
bool PumpUntilReady(CoverArtService& service, const std::shared_ptr<ListCoverWindow>& window,
                    const std::string& key) {
  constexpr int kIdleWaitMs = 200;
  const MessageTargetRef ref = window;
  for (;;) {
    const uint32_t message = window->Next(kIdleWaitMs);
    // The queue moves on only when the pump message is answered, as a window procedure would do;
    // ignoring it would leave queued requests waiting.
    if (message == WM_APP_LIST_COVER_PUMP) service.PumpListCoverQueue();
    if (message == WM_APP_LIST_COVER_READY) {
      // Results for other keys are passed over. A ready message without our key just continues the
      // loop.
      for (const std::string& done : service.TakeListCoverResults(ref))
        if (done == key) return true;
    }
    // Gives up after a quiet 200 ms only if no task runs and no request is queued. A slow download
    // keeps the task count above 0 and so keeps the loop going.
    if (message == 0 && service.TasksInFlight() == 0 && service.Core().QueuedListRequests() == 0)
      return false;
  }
}

int RunListCover(const ConsoleCoverOptions& o) {
  std::unique_ptr<CoverArtService> owned = ServiceFromSettings(o.offline);
  CoverArtService& service = *owned;

  ListCoverQuery query;
  // An empty kind, when --kind was not given, falls through to 3 just as "auto" does.
  query.kind = o.kind == "artist" ? 0 : o.kind == "album" ? 1 : o.kind == "folder" ? 2 : 3;
  query.artist = Utf8ToWide(o.artist);
  query.album = Utf8ToWide(o.album);
  query.samplePath = PathFromBytes(o.listCoverPath);
  // The key identifies the row in each later call for results, source and picture, so without one
  // the command ends before anything is requested.
  const std::string key = ListCoverSubjectKey(PrimaryListCoverQuery(query));
  std::printf("key: %s\n", key.empty() ? "(none)" : TerminalText(key).c_str());
  if (key.empty()) return 1;
  auto window = std::make_shared<ListCoverWindow>();
  const auto report = [&](bool ready) {
    // Looked up anew at each report, since a refetch can change the picture stored under the same
    // key.
    const PixelImagePtr picture = service.FindListCover(key, o.size);
    if (!ready || !picture) {
      std::printf("list cover: none\n");
      return false;
    }
    const std::string source = service.ListCoverSource(key);
    std::printf("list cover: source=%s %dx%d\n",
                source.empty() ? "memory" : TerminalText(source).c_str(), picture->width,
                picture->height);
    return true;
  };
  service.RequestListCover(window, WM_APP_LIST_COVER_READY, query, o.size, true);
  // The request may be answered from memory, in which case the picture is there already and no
  // message needs to be awaited.
  bool shown =
      report(service.FindListCover(key, o.size) != nullptr || PumpUntilReady(service, window, key));
  for (int i = 0; i < o.refetch; ++i) {
    service.RefetchListCover(window, query, o.size, 1);
    // Waits for the message without first looking in memory, where the picture from the round
    // before could still be found.
    shown = report(PumpUntilReady(service, window, key));
  }
  int rc = shown ? 0 : 1;
  if (!o.outPath.empty() && !WritePicture(service.FindListCover(key, o.size), o.outPath)) {
    PrintConsoleError("console.no_picture_written", {TerminalText(o.outPath)});
    rc = 1;
  }
  return rc;
}

int RunUserCover(const ConsoleCoverOptions& o) {
  CoverArtService service;
  // Clearing wins when both a key to clear and a key to set are given.
  if (!o.clearUserCoverKey.empty()) {
    const bool ok = service.ClearUserCover(o.clearUserCoverKey);
    std::printf("user cover %s: %s\n", TerminalText(o.clearUserCoverKey).c_str(),
                ok ? "cleared" : "failed");
    return ok ? 0 : 1;
  }
  std::string error;
  auto window = std::make_shared<ReadyQueue>();
  // A refusal at this point comes back at once in error. A failure in the background task shows up
  // later as a missing picture, and its reason is then read from UserCoverError.
  if (!service.SetUserCover(o.userCoverKey, PathFromBytes(o.userCoverImage), window, &error)) {
    std::printf("user cover %s: failed: %s\n", TerminalText(o.userCoverKey).c_str(),
                TerminalText(error).c_str());
    return 1;
  }
  // The picture is stored on a pool task that announces itself with the ready message.
  window->WaitIdle(service);
  // User covers are looked up under the row key with the prefix "u:", so key "x" is found as
  // "u:x".
  const PixelImagePtr picture = service.FindListCover("u:" + o.userCoverKey, 256);
  if (!picture) {
    std::printf("user cover %s: failed: %s\n", TerminalText(o.userCoverKey).c_str(),
                TerminalText(service.UserCoverError(o.userCoverKey)).c_str());
    return 1;
  }
  std::printf("user cover %s: set %dx%d\n", TerminalText(o.userCoverKey).c_str(),
              picture ? picture->width : 0, picture ? picture->height : 0);
  return 0;
}

}  // namespace

// Returns false for an argument that is not a cover option, so the caller can try it elsewhere. A
// true return says nothing about the value; ok must be checked too. On return i stands on the last
// argument used.
bool ParseConsoleCoverOption(int argc, char** argv, int& i, ConsoleCoverOptions& o, bool& ok) {
  const char* a = argv[i];
  if (!std::strcmp(a, "--cover-probe"))
    return TakeValue(argc, argv, i, o.probeFile, "console.arg.file", ok);
  if (!std::strcmp(a, "--current"))
    return TakeValue(argc, argv, i, o.current, "console.arg.picture", ok);
  if (!std::strcmp(a, "--artist"))
    return TakeValue(argc, argv, i, o.artist, "console.arg.name", ok);
  if (!std::strcmp(a, "--album")) return TakeValue(argc, argv, i, o.album, "console.arg.name", ok);
  if (!std::strcmp(a, "--cover"))
    return TakeValue(argc, argv, i, o.coverFile, "console.arg.file", ok);
  if (!std::strcmp(a, "--thumbnail"))
    return TakeValue(argc, argv, i, o.thumbnailPath, "console.arg.file_name", ok);
  if (!std::strcmp(a, "--next") || !std::strcmp(a, "--refetch")) {
    std::string n;
    TakeValue(argc, argv, i, n, "console.arg.count", ok);
    int& value = !std::strcmp(a, "--next") ? o.next : o.refetch;
    if (ok) {
      const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
      // The whole text must be a count: "3" passes, while "3x" leaves a rest and "-1" is below
      // zero.
      if (ec != std::errc() || end != n.data() + n.size() || value < 0) {
        PrintConsoleError("console.arg.count", {a});
        ok = false;
      }
    }
    return true;
  }
  if (!std::strcmp(a, "--cycle")) {
    std::string n;
    TakeValue(argc, argv, i, n, "console.arg.whole_number", ok);
    if (ok) {
      const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), o.cycle);
      // Unlike the counts above, a negative number is accepted here.
      if (ec != std::errc() || end != n.data() + n.size()) {
        PrintConsoleError("console.arg.whole_number", {a});
        ok = false;
      }
    }
    return true;
  }
  // Options that take one word of a fixed set.
  const auto oneOf = [&](std::string& out, std::initializer_list<std::string_view> words) {
    // The words as the user types them, "a|b|c", in the message.
    std::string list;
    for (const std::string_view w : words) {
      if (!list.empty()) list += '|';
      list += w;
    }
    // The word is checked against the list after it is stored, so on a mismatch out holds the
    // rejected word and ok is what tells the caller.
    TakeValue(argc, argv, i, out, "console.arg.one_of", ok, list);
    if (!ok) return true;
    for (const std::string_view w : words) {
      if (out == w) return true;
    }
    PrintConsoleError("console.arg.one_of", {a, list});
    ok = false;
    return true;
  };
  if (!std::strcmp(a, "--target")) return oneOf(o.target, {"any", "album", "artist"});
  if (!std::strcmp(a, "--kind")) return oneOf(o.kind, {"artist", "album", "folder", "auto"});
  if (!std::strcmp(a, "--cover-cache-clear")) return oneOf(o.cacheClear, {"all", "jpeg", "dds"});
  if (!std::strcmp(a, "--list-cover"))
    return TakeValue(argc, argv, i, o.listCoverPath, "console.arg.path", ok);
  if (!std::strcmp(a, "--clear-user-cover"))
    return TakeValue(argc, argv, i, o.clearUserCoverKey, "console.arg.row_key", ok);
  if (!std::strcmp(a, "--user-cover")) {
    TakeValue(argc, argv, i, o.userCoverKey, "console.arg.row_key_image", ok);
    // This option takes two values; the first is already consumed, so i + 1 now points at the
    // image.
    if (ok && i + 1 >= argc) {
      PrintConsoleError("console.arg.image", {a});
      ok = false;
    } else if (ok) {
      o.userCoverImage = argv[++i];
    }
    return true;
  }
  if (!std::strcmp(a, "--size")) {
    std::string n;
    TakeValue(argc, argv, i, n, "console.arg.one_of", ok, "64|128|256|512");
    if (ok) {
      int value = 0;
      const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
      // Besides being a number, the value must be one of the four sizes: "128" passes, "100" is
      // refused.
      if (ec != std::errc() || end != n.data() + n.size() ||
          (value != 64 && value != 128 && value != 256 && value != 512)) {
        PrintConsoleError("console.arg.one_of", {a, "64|128|256|512"});
        ok = false;
      }
      o.size = value;
    }
    return true;
  }
  return false;
}

bool HasConsoleCoverCommand(const ConsoleCoverOptions& o) {
  // Options such as --artist, --size or --offline only refine a command and do not make one by
  // themselves.
  return !o.probeFile.empty() || !o.cacheClear.empty() || !o.coverFile.empty() ||
         !o.listCoverPath.empty() || !o.userCoverKey.empty() || !o.clearUserCoverKey.empty();
}

int RunConsoleCoverCommand(const ConsoleCoverOptions& o) {
  // The first match wins, so with several commands given just one runs. The folder probe at the
  // end has no test of its own and relies on HasConsoleCoverCommand having been true.
  if (!o.coverFile.empty()) return RunMainCover(o);
  if (!o.listCoverPath.empty()) return RunListCover(o);
  if (!o.userCoverKey.empty() || !o.clearUserCoverKey.empty()) return RunUserCover(o);
  if (!o.cacheClear.empty()) {
    size_t invalidated = 0;
    const bool ok = o.cacheClear == "all"
                        ? ClearCoverCacheAll(&invalidated)
                        : ClearCoverCacheByFormat(o.cacheClear == "jpeg" ? 1 : 0, &invalidated);
    std::printf("cover cache %s: %s, catalogue rows invalidated: %zu\n", o.cacheClear.c_str(),
                ok ? "cleared" : "failed", invalidated);
    return ok ? 0 : 1;
  }

  CheckConsoleFile(o.probeFile);
  const std::u16string file = PathFromBytes(o.probeFile);
  CoverIdentityTarget target;
  const bool hasTarget = !o.target.empty();
  if (hasTarget) {
    target.kind = o.target == "album"    ? CoverIdentityKind::Album
                  : o.target == "artist" ? CoverIdentityKind::Artist
                                         : CoverIdentityKind::Any;
    target.artist = Utf8ToWide(o.artist);
    target.album = Utf8ToWide(o.album);
    if (target.artist.empty() || target.album.empty()) {
      // Names not given come from the file's tags.
      TrackTags tags;
      if (ReadFileTags(file, tags, nullptr, false)) {
        if (target.artist.empty()) target.artist = *tags.artist;
        if (target.album.empty()) target.album = *tags.album;
      }
    }
  }
  CoverArtService service;
  DecodedCover cover;
  std::u16string chosen;
  int count = 0;
  const bool found =
      service.ProbeFolderCover(file, kProbeDecodeSize, cover, "console", &chosen, o.cycle, &count,
                               hasTarget ? &target : nullptr, PathFromBytes(o.current));
  if (found) {
    // Whether the picture lies outside the evidence folder itself is an input of the score: a
    // choice in /m/a/scans with the evidence folder /m/a gives true.
    const bool inSubFolder = zfs::ParentPath(chosen) != CoverEvidenceFolder(file);
    std::printf("cover: %s score=%d size=%dx%d candidates=%d\n",
                TerminalText(PathToBytes(chosen)).c_str(), ScoreCoverFileName(chosen, inSubFolder),
                cover.width, cover.height, count);
  } else {
    std::printf("no cover: %s\n", LastFolderProbeReason());
  }
  if (hasTarget) {
    // With no picture chosen, the probed file itself is checked against the target.
    const bool accepted = AcceptCoverIdentity(found ? chosen : file, target, nullptr);
    std::printf("identity: %s (target %s, artist \"%s\", album \"%s\")\n",
                accepted ? "accept" : "reject", TerminalText(o.target).c_str(),
                TerminalText(WideToUtf8(target.artist)).c_str(),
                TerminalText(WideToUtf8(target.album)).c_str());
  }
  // The identity verdict is printed for information; the exit code depends on whether a cover was
  // found.
  return found ? 0 : 1;
}
