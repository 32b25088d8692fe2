/*
 * Turns command-line arguments into one flat list of locations and drives a play queue over it,
 * leaving the playing itself to a callback. Each argument becomes a location first; a ZIP archive
 * or M3U list is then replaced in place by what it holds, or reported and counted as skipped when
 * it gives nothing. The play loop and the link handed to the callback share one queue, so the
 * queue may move on while the callback is still running.
 */
#include "app/console/ConsoleQueue.h"

#include <filesystem>

#include "app/console/ConsoleError.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "library/M3u.h"
#include "media/CdLocations.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "platform/fs/FileSystem.h"

namespace {

// Locations the player opens as they are written.
bool IsUrlLocation(std::u16string_view location) {
  return MediaSource::IsNetworkStream(location) || ZipAudio::IsZipAudioUrl(location) ||
         CdRom::IsCdAudioUrl(location) || CdRom::IsCdDiscUrl(location);
}

// A regular file named ".zip" (any case).
bool IsAudioArchive(const std::u16string& path) {
  // The size test comes first because the subtraction in substr would wrap for a shorter path. It
  // is strict: "a.zip" has five characters and passes, a bare ".zip" has four and does not. The
  // disk is asked only when the name fits.
  constexpr std::u16string_view kZip = u".zip";
  return path.size() > kZip.size() &&
         MediaSource::EqualsNoCase(std::u16string_view(path).substr(path.size() - kZip.size()),
                                   kZip) &&
         zfs::IsRegularFile(path);
}

std::string ListErrorText(const std::u16string& word) {
  if (word == u"missing") return LocalizeUtf8("console.list_missing");
  if (word == u"size") return LocalizeUtf8("console.list_size");
  return LocalizeUtf8("console.list_unreadable");
}

}  // namespace

// (Declared in ConsoleLocation.h.)
std::u16string ConsoleLocation(const std::string& arg) {
  // A name's bytes, UTF-8 or not: the file the shell named.
  const std::u16string wide = PathFromBytes(arg);
  // URLs must leave before the path steps below, which would put the working directory in front of
  // them and fold their double slashes.
  if (IsUrlLocation(wide)) return wide;
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(arg, ec);
  // The normal form works on the text alone, so with /music as working directory "a/../b.mp3"
  // becomes /music/b.mp3 without a look at the disk. When no absolute path can be made, the name
  // goes on as it was given.
  return ec ? wide : PathFromBytes(abs.lexically_normal().native());
}

std::vector<std::u16string> ExpandConsoleArguments(const std::vector<std::string>& args,
                                                   std::FILE* err, int* skippedLists) {
  std::vector<std::u16string> locations;
  int skipped = 0;
  for (const std::string& arg : args) {
    const std::u16string path = ConsoleLocation(arg);
    if (!IsUrlLocation(path) && IsAudioArchive(path)) {
      // An archive of audio files plays as the window opens it: its tracks as a list.
      std::vector<std::u16string> members;
      std::string error;
      if (!ZipAudio::ListAudioEntries(path, members, &error) || members.empty()) {
        // An archive that was read but holds no audio leaves both members and error empty, and so
        // gets a reason of its own.
        const std::string reason = members.empty() && error.empty()
                                       ? LocalizeUtf8("msg.zip_no_audio")
                                       : FailureText(error);
        std::fprintf(err, "zelvo: %s\n", TerminalFileWords(arg, reason).c_str());
        ++skipped;
        continue;
      }
      locations.insert(locations.end(), members.begin(), members.end());
      continue;
    }
    if (IsUrlLocation(path) || !IsM3uPath(path)) {
      locations.push_back(path);
      continue;
    }
    const M3uParseResult list = ReadM3u(path);
    std::string reason;
    if (!list.error.empty()) {
      reason = ListErrorText(list.error);
    } else if (list.isHls) {
      reason = LocalizeUtf8("console.list_hls");
    } else if (list.items.empty()) {
      reason = LocalizeUtf8("console.list_empty");
    }
    if (!reason.empty()) {
      std::fprintf(err, "zelvo: %s\n", TerminalFileWords(arg, reason).c_str());
      ++skipped;
      continue;
    }
    // Entries dropped from a list that still has playable ones are only reported. They do not add
    // to skipped, so they do not make PlayConsoleQueue return false.
    if (list.skipped > 0)
      std::fprintf(err, "zelvo: %s: %s\n", TerminalText(arg).c_str(),
                   LocalizeCountUtf8("console.list_skipped", list.skipped).c_str());
    for (const M3uItem& item : list.items) locations.push_back(item.path);
  }
  if (skippedLists) *skippedLists = skipped;
  return locations;
}

bool PlayConsoleQueue(
    const std::vector<std::string>& args, PlayMode mode,
    const std::function<bool(const std::u16string&, const ConsoleQueueLink&)>& play,
    const std::function<bool()>& interrupted, std::FILE* err) {
  int skippedLists = 0;
  PlayQueue queue;
  if (!queue.SetTemporaryList(ExpandConsoleArguments(args, err, &skippedLists), 0, mode)) {
    std::fprintf(err, "zelvo: %s\n", TerminalText(queue.lastError).c_str());
    return false;
  }
  bool allPlayed = skippedLists == 0;
  // Items that failed since the last track that played.
  std::vector<bool> failed(queue.items.size(), false);
  size_t failedCount = 0;
  ConsoleQueueLink link;
  link.peekNext = [&queue] {
    int32_t next = -1;
    std::u16string path;
    return queue.PeekNext(next, path) ? path : std::u16string();
  };
  // Called from inside play(). The queue moves only when the location is the one it would give
  // next itself, so a report that does not match leaves the index alone.
  link.advanced = [&](const std::u16string& location) {
    int32_t next = -1;
    std::u16string path;
    if (!queue.PeekNext(next, path) || path != location) return;
    // The track before played to its end.
    queue.AdvanceAtTrackEnd();
    failed.assign(failed.size(), false);
    failedCount = 0;
  };
  for (;;) {
    const bool played = play(queue.CurrentItem(), link);
    // Read after play() returns, since link.advanced may have moved the index: a failure belongs
    // to the last track reached, not the one the call began with.
    const auto current = static_cast<size_t>(queue.index);
    if (interrupted()) break;
    if (played) {
      failed.assign(failed.size(), false);
      failedCount = 0;
      if (!queue.AdvanceAtTrackEnd()) break;
      continue;
    }
    allPlayed = false;
    // An item that fails again before any success is counted once. With three items, failures at
    // 0, 1, 0 and 2 give counts of 1, 2, 2 and 3, and the last one ends the loop even in a mode
    // where the queue never runs out.
    if (!failed[current]) {
      failed[current] = true;
      ++failedCount;
    }
    if (failedCount == failed.size() || !queue.Next()) break;
  }
  return allPlayed;
}
