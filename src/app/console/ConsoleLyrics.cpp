/*
 * Parses the lyrics options and carries one request through LyricsService. File tags fill in the
 * names the user did not give, the request goes out with a ReadyWaiter as its target, and the main
 * path blocks until that waiter is posted to or the time runs out. The result is then read from
 * the service's snapshot, not from the message. Online use has to be set before the request, and a
 * nudge comes before saving and printing so that both see the shifted times.
 */
#include "app/console/ConsoleLyrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "app/console/ConsoleError.h"
#include "foundation/Localization.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "media/TrackTags.h"
#include "metadata/FFmpegTags.h"
#include "metadata/TagService.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "services/LrcFiles.h"
#include "services/LyricsService.h"

namespace {

constexpr int64_t kWaitMs = 30000;
// Each run makes a single request, so one fixed number is enough to tell its answer from other
// posts.
constexpr uint64_t kGeneration = 1;

// Receives the service's ready message.
class ReadyWaiter final : public MessageTarget {
 public:
  // Setting the flag under the mutex means a post that arrives before Wait is not lost: Wait tests
  // the flag before it sleeps. Other messages wake the waiter too, but the flag stays false and it
  // sleeps on.
  void Post(uint32_t message, uint64_t wParam, int64_t) override {
    std::lock_guard lock(mutex_);
    if (message == WM_APP_LYRICS_READY && wParam == kGeneration) ready_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mutex_);
    return zsys::Clock::Instance().WaitForMs(cv_, lock, kWaitMs, [&] { return ready_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;  // guarded by mutex_
};

// These words are fixed output and are not put through localization, unlike the error messages.
const char* SourceName(LyricsSource source) {
  switch (source) {
    case LyricsSource::LocalFile:
      return "local-file";
    case LyricsSource::EmbeddedTag:
      return "embedded-tag";
    case LyricsSource::CacheOrOnline:
      return "cache-or-online";
    case LyricsSource::None:
      break;
  }
  return "none";
}

// Takes the next argument whatever it looks like: in "--artist --title" the artist becomes
// "--title". At the end of the list, i and value stay unchanged.
bool TakeValue(int argc, char** argv, int& i, std::string& value) {
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

}  // namespace

bool ParseConsoleLyricsOption(int argc, char** argv, int& i, ConsoleLyricsOptions& o, bool& ok) {
  const std::string a = argv[i];
  ok = true;
  if (a == "--lyrics") {
    o.requested = true;
    ok = TakeValue(argc, argv, i, o.file);
    if (!ok) PrintConsoleError("console.arg.file", {"--lyrics"});
  } else if (a == "--artist") {
    // The flag separates an empty value from an absent option: --artist "" searches with an empty
    // artist instead of the tag's.
    ok = o.artistGiven = TakeValue(argc, argv, i, o.artist);
    if (!ok) PrintConsoleError("console.arg.name", {"--artist"});
  } else if (a == "--title") {
    ok = o.titleGiven = TakeValue(argc, argv, i, o.title);
    if (!ok) PrintConsoleError("console.arg.title", {"--title"});
  } else if (a == "--album") {
    ok = o.albumGiven = TakeValue(argc, argv, i, o.album);
    if (!ok) PrintConsoleError("console.arg.name", {"--album"});
  } else if (a == "--online") {
    o.forceOnline = true;
  } else if (a == "--offline") {
    o.offline = true;
  } else if (a == "--save-lrc") {
    o.saveLrc = true;
  } else if (a == "--nudge") {
    std::string v;
    ok = TakeValue(argc, argv, i, v);
    if (ok) {
      // from_chars ignores the locale, so the decimal sign is a point, and it refuses a leading
      // plus. The end check rejects trailing text such as "0.5s"; isfinite rejects "inf" and
      // "nan", which from_chars accepts.
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.nudgeSeconds);
      ok = ec == std::errc() && end == v.data() + v.size() && std::isfinite(o.nudgeSeconds);
    }
    if (!ok) PrintConsoleError("console.arg.nudge", {"--nudge", "-0.5"});
    o.nudgeGiven = ok;
  } else {
    return false;
  }
  return true;
}

int RunLyricsCommand(const ConsoleLyricsOptions& o, const std::string& language) {
  // Comes first so that the messages below appear in the chosen language.
  SetUiLanguage(language);
  // A file that cannot be read is told; the names given may still find lyrics.
  CheckConsoleFile(o.file);
  const std::u16string path = PathFromBytes(o.file);
  TrackTags tags;
  ReadFileTags(path, tags, nullptr, false);
  auto pick = [](bool given, const std::string& value, const SharedText& tag) {
    return given ? Utf8ToWide(value) : std::u16string(SharedTextView(tag));
  };
  const std::u16string artist = pick(o.artistGiven, o.artist, tags.artist);
  const std::u16string title = pick(o.titleGiven, o.title, tags.title);
  const std::u16string album = pick(o.albumGiven, o.album, tags.album);
  // A negative probe result is passed on as 0.
  const double duration = std::max(0.0, ProbeDurationSeconds(path));

  LyricsService service(o.urls);
  service.SetOnlineEnabled(!o.offline);
  auto waiter = std::make_shared<ReadyWaiter>();
  service.Request(waiter, WM_APP_LYRICS_READY, kGeneration, path, artist, title, album, duration,
                  o.forceOnline);
  // The result is not needed: after a timeout the snapshot's state decides below.
  waiter->Wait();
  // The search passes over a .lrc beside the track that is too large to read: say so.
  std::u16string lrc;
  zfs::FileStatus lrcStatus;
  // Only a regular file strictly above the limit is reported. This is a notice; the run goes on
  // with whatever the search found.
  if (FindLocalLrc(path, lrc) && zfs::GetStatus(lrc, &lrcStatus) && lrcStatus.isRegular &&
      lrcStatus.size > kMaxLyricsFileBytes) {
    std::fprintf(
        stderr, "zelvo: %s\n",
        LocalizeTerminal("console.lyrics_too_large",
                         {PathToBytes(lrc), LocalizeNumber(static_cast<uint64_t>(lrcStatus.size))})
            .c_str());
  }
  auto snapshot = service.Snapshot();
  // A search still running after the wait found nothing in time: the same answer as none.
  if (snapshot->state != LyricsSnapshot::kReady) {
    std::printf("lyrics: not found\n");
    return 1;
  }
  if (o.nudgeGiven) {
    // As the player's commands do: local files are shifted and saved, tag lyrics shifted, other
    // lyrics keep their times and store the offset.
    switch (snapshot->source) {
      case LyricsSource::LocalFile:
        // The file is rewritten only if the shift was applied.
        if (service.ApplyOffset(o.nudgeSeconds)) service.SaveLocalLrc(path);
        break;
      case LyricsSource::EmbeddedTag:
        service.ApplyOffset(o.nudgeSeconds);
        break;
      default:
        service.NudgeOffset(o.nudgeSeconds);
        break;
    }
    // Taken again so that the state line describes the lyrics after the nudge.
    snapshot = service.Snapshot();
  }
  // A failed save is reported, but the lyrics are still printed and the exit code stays 0.
  if (o.saveLrc && !service.SaveLocalLrc(path)) {
    PrintConsoleError("console.lyrics_no_lrc", {TerminalText(o.file)});
  }
  std::printf("lyrics: ready source=%s synced=%d lines=%zu\n", SourceName(snapshot->source),
              snapshot->synced ? 1 : 0, snapshot->lines.size());
  // The lyrics keep their lines; what a line holds that would steer the terminal is escaped.
  std::fputs(TerminalLines(WideToUtf8(service.BuildLrcText())).c_str(), stdout);
  return 0;
}
