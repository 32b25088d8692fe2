#pragma once
// The progress text, the list footer and the LCD status texts that the painters ask for on every
// frame. Inputs are plain records filled from the Player's accessors, so nothing here waits for the
// playback thread; the footer keeps its totals for a second.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CompactPaths.h"
#include "media/TrackInfo.h"

// "m:ss" below an hour, else "h:mm:ss"; rounded to the nearest second, negatives as 0.
std::u16string FormatClockTime(double seconds);

struct ProgressInput {
  int32_t state = 0;  // Player state: 1 playing, 2 paused
  bool trackOpen = false;
  double position = 0;        // Player::Position when a track is open
  double duration = 0;        // the Player's duration when a track is open
  double cachedDuration = 0;  // the current entry's cached duration otherwise (0: unknown)
};
// Style 1: position; 2: duration; any other: "position / duration".
std::u16string FormatProgressText(const ProgressInput& in, int style);

struct StreamInfoTexts {
  std::u16string bitRate;
  std::u16string sampleRate;
  std::u16string channels;
};
StreamInfoTexts FormatStreamInfoTexts(const TrackInfo& info, int32_t fallbackRate);

// Cached stream texts: invalidated when the open track changes, refilled by the painters.
class StreamInfoTextCache {
 public:
  void Invalidate() { valid_ = false, texts_ = {}; }
  // trackInfo is null when the Player has no track open.
  void Refresh(const TrackInfo* trackInfo, int32_t openSampleRate);
  bool Valid() const { return valid_; }
  const StreamInfoTexts& Texts() const { return texts_; }

 private:
  bool valid_ = false;
  StreamInfoTexts texts_;
};

struct LcdInput {
  int32_t state = 0;
  std::u16string path;        // the open track's path, else the queue's current entry
  std::string dsdRateName;    // Player::CurrentDsdRateName
  int32_t outputDsdMode = 0;  // Player::OutputDsdMode
  int32_t dsdRoute = 0;       // the DSD route chosen for the open track
  bool nativeDsdOutput = false;
  bool exclusive = false;
  int32_t outputSampleRate = 0;
  int32_t trackSampleRate = 0;  // the open track's own rate, as its decoder reports it
  std::u16string heldExtension = {};  // Player::CurrentHeldExtension: the kind its bytes hold
  bool operator==(const LcdInput&) const = default;
};
struct LcdModeNames {  // localized "status.output_ks", "status.output_exclusive", ".._shared"
  std::u16string nativeDsd;
  std::u16string exclusive;
  std::u16string shared;
  bool operator==(const LcdModeNames&) const = default;
};
struct LcdTexts {
  std::u16string kind;
  std::u16string mode;
  std::u16string rate;
};
// False when all three texts are empty.
bool FormatLcdStatusTexts(const LcdInput& in, const LcdModeNames& names, LcdTexts& out);

// The status texts of the last inputs, formatted again only when an input differs from the last
// one (a frame that shows the same track on the same output formats nothing).
class LcdStatusTextCache {
 public:
  // The texts of in and names, as FormatLcdStatusTexts gives them; false when all are empty.
  bool Texts(const LcdInput& in, const LcdModeNames& names, const LcdTexts*& out);
  int Formats() const { return formats_; }

 private:
  bool valid_ = false;
  bool shown_ = false;
  LcdInput in_;
  LcdModeNames names_;
  LcdTexts texts_;
  int formats_ = 0;
};

// The extension of a path's final component without its dot ("" for none, for "." and "..").
std::u16string PathExtension(std::u16string_view path);

// The footer's totals, summed at most once a second per list or when a list changed. A sum takes
// at most kSumSlice entries a call: a long list is summed over several calls (several paints), its
// last whole total shown meanwhile, so no paint holds the thread for a huge list.
class ListFooter {
 public:
  using DurationOf = std::function<double(std::u16string_view)>;  // cached seconds, <= 0 unknown

  static constexpr int64_t kQueueMaxAgeMs = 999;
  static constexpr int64_t kListMaxAgeMs = 1000;
  static constexpr size_t kSumSlice = 20000;

  explicit ListFooter(DurationOf durationOf) : durationOf_(std::move(durationOf)) {}
  // The queue or a list changed.
  void MarkStale() { queueStale_ = listStale_ = true; }

  struct Input {
    std::u16string_view focused;  // the selected row's path, empty for none
    bool shownIsPlaying = false;  // the shown list is the playing list
    const CompactPaths* queue = nullptr;
    const std::vector<std::u16string>* list = nullptr;  // the shown list otherwise
    std::string listKey;                                // MakeListSourceKey of the shown list
    int64_t nowMs = 0;
  };
  std::u16string Text(const Input& in);
  int Recomputes() const { return recomputes_; }
  // A sum is under way: the caller asks for another paint.
  bool SumPending() const { return pass_.target != Target::None; }

 private:
  enum class Target { None, Queue, List };
  // The sum under way: of which list, its size and key when it began, how far it went.
  struct Pass {
    Target target = Target::None;
    size_t count = 0;
    std::string key;
    size_t next = 0;
    double total = 0;
  };
  // Goes on with the pass over paths (beginning it anew when it was of another list, or the list
  // changed since); true when it reached the end, its total in pass_.total.
  bool Step(Target target, PathsView paths, const std::string& key,
            bool changed);

  DurationOf durationOf_;
  bool queueStale_ = true;
  double queueTotal_ = 0;
  size_t queueCount_ = 0;
  int64_t queueTimeMs_ = 0;
  bool listStale_ = true;
  double listTotal_ = 0;
  size_t listCount_ = 0;
  std::string listKey_;
  int64_t listTimeMs_ = 0;
  int recomputes_ = 0;
  Pass pass_;
};
