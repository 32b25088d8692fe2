/*
 * Keeps the play queue and the Player in step across track changes that the Player makes by
 * itself. NextTrackPath decides which entry may be staged, or none. After a switch,
 * SyncWithPlayerTrackSwitch settles the old track's play, moves the queue, starts the new track's
 * record and stages the following entry.
 */
#include "app/playback/TrackSwitchFollower.h"

#include <algorithm>

#include "app/playback/ListeningStats.h"
#include "foundation/Text.h"
#include "media/NetworkLocations.h"

namespace {

constexpr int32_t kQueueSourceCd = 3;
constexpr char16_t kCdAudioPrefix[] = u"cd-audio://";

bool IsCdTrackUrl(std::u16string_view path) {
  constexpr std::u16string_view prefix = kCdAudioPrefix;
  return path.size() >= prefix.size() && EqualsNoCase(path.substr(0, prefix.size()), prefix);
}

bool IsNetworkPath(std::u16string_view path) {
  // A URL written with backslashes counts as a network path too, hence the second test on the
  // slashed copy.
  std::u16string slashed(path);
  std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
  return MediaSource::IsNetworkUrlText(path) || MediaSource::IsNetworkUrlText(slashed);
}

bool IsDsdOutputMode(int32_t mode) { return mode == 2 || mode == 3 || mode == 4; }

}  // namespace

std::u16string TrackSwitchFollower::NextTrackPath() {
  if (!host_.CrossfadeEnabled() && !host_.GaplessEnabled() &&
      !IsDsdOutputMode(player_.OutputDsdMode())) {
    return {};
  }
  const std::u16string current = host_.CurrentEntry();
  if (host_.QueueSource() == kQueueSourceCd || IsCdTrackUrl(current) ||
      MediaSource::IsNetworkStream(current)) {
    return {};
  }
  std::u16string next;
  if (!host_.PeekNext(next) || next.empty() || IsCdTrackUrl(next) || IsNetworkPath(next) ||
      player_.NeedsOutputReopenFor(next) || host_.DsdFileNeedsOutputChange(next)) {
    return {};
  }
  return next;
}

bool TrackSwitchFollower::SyncWithPlayerTrackSwitch() {
  std::u16string switched;
  // Taking the switch clears it, so the steps below run once per switch.
  if (!player_.TakeSwitch(switched)) return false;
  // The track that was left counts as played.
  listening_.CommitPlayCount(true);
  if (!switched.empty() && switched != host_.CurrentEntry()) {
    std::u16string next;
    // A path that is not the queue's own next entry is looked up instead; advancing would land on
    // the wrong one.
    if (host_.PeekNext(next) && next == switched) {
      host_.AdvanceAtTrackEnd();
    } else {
      host_.SelectFirstEntry(switched);
    }
  }
  host_.ForgetNowPlaying();
  const std::u16string entry = host_.CurrentEntry();
  if (!entry.empty()) {
    host_.StoreDuration(entry, player_.Duration());
    listening_.StartRecord(entry);
    host_.RefreshTrackTexts();
  }
  // Must follow the queue move, because the next entry is peeked from the new position.
  UpdateNextTrackPreload();
  host_.AfterSwitch();
  return true;
}
