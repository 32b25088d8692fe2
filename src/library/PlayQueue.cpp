/*
 * Edits the list of track locations and picks the item that plays next. An edit settles index for
 * the new positions and then, in shuffle mode, draws a fresh order, so index has to be right
 * before ResyncShuffle runs. Playback steps go by mode: the list-order modes compute from index
 * alone, while shuffle walks shuffleOrder with shufflePos and records the items it leaves in
 * history. The random engine belongs to the thread and not to the queue, so queues on one thread
 * draw from one sequence.
 */
#include "library/PlayQueue.h"

#include <algorithm>
#include <iterator>
#include <random>

#include "foundation/Localization.h"

namespace {

// The shuffle generator of the calling thread, seeded from the system on its first use.
struct ThreadShuffleGenerator {
  // The test seeding sets this too, which keeps ShuffleGenerator from replacing a chosen seed with
  // one from the system.
  bool seeded = false;
  std::mt19937 engine;
};
thread_local ThreadShuffleGenerator tGenerator;

std::mt19937& ShuffleGenerator() {
  if (!tGenerator.seeded) {
    std::random_device device;
    tGenerator.engine.seed(device());
    tGenerator.seeded = true;
  }
  return tGenerator.engine;
}

// An index outside the list becomes 0, not the nearest end: with 5 items, -1 and 5 both give 0 and
// 4 stays 4. With no items the 0 names nothing, so callers rule out an empty list first.
int32_t ClampStart(int32_t start, size_t n) {
  return start < 0 || static_cast<size_t>(start) >= n ? 0 : start;
}

}  // namespace

const char* PlaylistSourceName(PlaylistSource kind) {
  switch (kind) {
    case PlaylistSource::Temporary:
      return "Temporary";
    case PlaylistSource::Saved:
      return "Saved";
    case PlaylistSource::Category:
      return "Category";
    case PlaylistSource::Cd:
      return "Cd";
    case PlaylistSource::Zip:
      return "Zip";
    case PlaylistSource::Url:
      return "Url";
  }
  return "Unknown";
}

void PlayQueue::SeedShuffleGeneratorForThisThread(uint32_t seed) {
  tGenerator.engine.seed(seed);
  tGenerator.seeded = true;
}

// index is a public field that others write, so playback steps check it here. The sign is tested
// first, as -1 would turn into a huge unsigned number.
bool PlayQueue::HasValidIndex() const {
  return index >= 0 && static_cast<size_t>(index) < items.size();
}

uint64_t PlayQueue::ShufflePosOf(int32_t item) const {
  const auto it = std::find(shuffleOrder.begin(), shuffleOrder.end(), item);
  return it == shuffleOrder.end() ? 0 : static_cast<uint64_t>(it - shuffleOrder.begin());
}

// The current item stays current, but its place in the new order is random. With the order 3, 0,
// 2, 1 and index 2, shufflePos becomes 2 and item 1 alone is left in this pass.
void PlayQueue::ResyncShuffle() {
  if (!IsShuffle()) return;
  RebuildShuffleOrder();
  shufflePos = ShufflePosOf(index);
}

// Needs at least one item for front(). shufflePos stays at the 0 set by the rebuild, which matches
// the front item made current.
void PlayQueue::StartAfterFirstAdd() {
  if (IsShuffle()) {
    RebuildShuffleOrder();
    index = shuffleOrder.front();
  } else {
    index = 0;
  }
}

// Clears before it looks at newItems, so an empty list fails and still empties the queue, whereas
// ReplaceItems refuses one and leaves the old list alone. edits rises twice here, in Clear and
// below, so compare it for equality and do not count steps.
bool PlayQueue::SetTemporaryList(CompactPaths newItems, int32_t startIndex, PlayMode newMode) {
  Clear();
  lastError.clear();
  ++edits;
  items = std::move(newItems);
  if (items.empty()) {
    lastError = LocalizeUtf8(kErrQueueEmpty);
    return false;
  }
  mode = newMode;
  index = ClampStart(startIndex, items.size());
  ResyncShuffle();
  return true;
}

bool PlayQueue::ReplaceItems(CompactPaths newItems, int32_t startIndex) {
  lastError.clear();
  if (newItems.empty()) {
    lastError = LocalizeUtf8(kErrQueueEmpty);
    return false;
  }
  ++edits;
  items = std::move(newItems);
  index = ClampStart(startIndex, items.size());
  // The entries are item positions, and those mean other tracks in the new list.
  history.clear();
  ResyncShuffle();
  return true;
}

void PlayQueue::Clear() {
  ++edits;
  items.clear();
  shuffleOrder.clear();
  history.clear();
  shufflePos = 0;
  index = -1;
  SetSourceTemporary(kTemporaryListName);
}

bool PlayQueue::Append(const CompactPaths& added) {
  lastError.clear();
  if (added.empty()) {
    lastError = LocalizeUtf8(kErrNothingToAdd);
    return false;
  }
  const bool wasEmpty = items.empty();
  ++edits;
  items.Insert(items.size(), CompactPaths(added));
  if (wasEmpty) {
    StartAfterFirstAdd();
  } else {
    // Appending shifts no existing position, so index and history still hold; just the shuffle
    // order has to take in the new items.
    ResyncShuffle();
  }
  return true;
}

bool PlayQueue::InsertAt(int32_t position, CompactPaths added) {
  lastError.clear();
  if (added.empty()) {
    lastError = LocalizeUtf8(kErrNothingToAdd);
    return false;
  }
  // A position outside the list is clamped, not refused: with 4 items, -2 inserts at the front and
  // 9 at the end.
  const size_t at = std::clamp<int64_t>(position, 0, static_cast<int64_t>(items.size()));
  const bool wasEmpty = items.empty();
  ++edits;
  const size_t count = added.size();
  items.Insert(at, std::move(added));
  if (wasEmpty) {
    StartAfterFirstAdd();
    return true;
  }
  // Keeps the same track current: with index 2, three items inserted at 2 make it 5, while
  // inserting at 3 leaves it at 2.
  if (index >= 0 && static_cast<size_t>(index) >= at) index += static_cast<int32_t>(count);
  history.clear();
  ResyncShuffle();
  return true;
}

bool PlayQueue::RemoveAt(int32_t position) {
  lastError.clear();
  if (position < 0 || static_cast<size_t>(position) >= items.size()) {
    lastError = LocalizeUtf8(kErrBadTrackIndex);
    return false;
  }
  ++edits;
  history.clear();
  items.Erase(static_cast<size_t>(position));
  if (items.empty()) {
    index = -1;
    shuffleOrder.clear();
    shufflePos = 0;
    return true;
  }
  // Removing an item before the current one moves index down with its track. Removing the current
  // one leaves index on the item that followed; if it was the last, as 4 of 5 items, index becomes
  // 3.
  if (position < index) {
    --index;
  } else if (position == index && static_cast<size_t>(index) >= items.size()) {
    index = static_cast<int32_t>(items.size()) - 1;
  }
  ResyncShuffle();
  return true;
}

size_t PlayQueue::RemoveIf(const std::function<bool(const std::u16string&)>& picked) {
  std::u16string item;
  return RemoveWhere([&](size_t i) {
    items.CopyInto(i, item);
    return picked(item);
  });
}

size_t PlayQueue::RemoveMarked(const std::vector<bool>& marked) {
  if (marked.size() != items.size()) return 0;
  return RemoveWhere([&](size_t i) { return static_cast<bool>(marked[i]); });
}

size_t PlayQueue::RemoveWhere(const std::function<bool(size_t)>& picked) {
  lastError.clear();
  size_t keptBefore = 0;  // kept items ahead of the current one
  size_t kept = 0;
  std::vector<bool> keep(items.size(), false);
  for (size_t i = 0; i < items.size(); ++i) {
    if (picked(i)) continue;
    // With five items, index 3 and items 1 and 3 picked, this counts items 0 and 2, so index
    // becomes 2, which is old item 4, the one after the removed current item.
    if (static_cast<int64_t>(i) < index) ++keptBefore;
    keep[i] = true;
    ++kept;
  }
  const size_t removed = items.size() - kept;
  if (removed == 0) return 0;
  ++edits;
  items.KeepMarked(keep);
  history.clear();
  if (items.empty()) {
    index = -1;
    shuffleOrder = std::vector<int32_t>();
    shufflePos = 0;
    return removed;
  }
  // The current item, or the one that took its place; the last when nothing followed it.
  if (index >= 0) index = static_cast<int32_t>(std::min(keptBefore, items.size() - 1));
  ResyncShuffle();
  return removed;
}

bool PlayQueue::MoveItems(std::vector<int32_t> selection, int32_t target) {
  lastError.clear();
  if (selection.empty()) {
    lastError = LocalizeUtf8(kErrNothingToMove);
    return false;
  }
  const int64_t n = static_cast<int64_t>(items.size());
  if (n <= 1) return true;
  // Sorted and without duplicates, the selection can be searched by halves in below, its size is
  // the number of moved items, and its two ends suffice for the range test.
  std::sort(selection.begin(), selection.end());
  selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
  if (selection.front() < 0 || selection.back() >= n) {
    lastError = LocalizeUtf8(kErrBadTrackIndex);
    return false;
  }
  const int64_t clampedTarget = std::clamp<int64_t>(target, 0, n);
  const int64_t count = static_cast<int64_t>(selection.size());
  // Selected indexes below a position.
  const auto below = [&](int64_t limit) {
    return static_cast<int64_t>(std::lower_bound(selection.begin(), selection.end(), limit) -
                                selection.begin());
  };
  // target counts positions before the move; d is the place among the items left behind. For A B C
  // D E with 1 and 3 selected and target 4, two selected items lie below 4, so d is 2 and the
  // result is A C B D E.
  const int64_t d = std::clamp<int64_t>(clampedTarget - below(clampedTarget), 0, n - count);
  // A contiguous run dropped where it already is changes nothing (history and index stay).
  if (selection.back() - selection.front() + 1 == count && d == selection.front()) return true;

  std::vector<bool> selected(static_cast<size_t>(n), false);
  for (int32_t s : selection) selected[static_cast<size_t>(s)] = true;
  std::vector<size_t> moved;
  std::vector<size_t> rest;
  moved.reserve(static_cast<size_t>(count));
  rest.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    (selected[static_cast<size_t>(i)] ? moved : rest).push_back(static_cast<size_t>(i));
  }
  rest.insert(rest.begin() + d, moved.begin(), moved.end());
  ++edits;
  items.Reorder(rest);

  if (index >= 0 && index < n) {
    // A moved current item lands at d plus its rank in the selection; another one closes the gaps
    // before it, then makes room for the block. In the example above, index 3 becomes 2 + 1 = 3,
    // and index 4 gives e = 2, then 2 + 2 = 4.
    if (selected[static_cast<size_t>(index)]) {
      index = static_cast<int32_t>(d + below(index));
    } else {
      int64_t e = index - below(index);
      if (e >= d) e += count;
      index = static_cast<int32_t>(e);
    }
  }
  history.clear();
  ResyncShuffle();
  return true;
}

void PlayQueue::SetSource(PlaylistSource kind, const std::u16string& name,
                          const char16_t* fallback) {
  sourceKind = kind;
  // Emptied for each kind, so the setter for saved playlists must store its id after this call.
  sourceId.clear();
  sourceName = name.empty() && fallback ? std::u16string(fallback) : name;
}

void PlayQueue::SetSourceTemporary(const std::u16string& name) {
  SetSource(PlaylistSource::Temporary, name, kTemporaryListName);
}

void PlayQueue::SetSourceSavedPlaylist(const std::string& id, const std::u16string& name) {
  SetSource(PlaylistSource::Saved, name, kSavedListName);
  sourceId = id;
}

void PlayQueue::SetSourceLibrary(const std::u16string& name) {
  SetSource(PlaylistSource::Category, name, nullptr);
}

void PlayQueue::SetSourceAudioCd(const std::u16string& name) {
  SetSource(PlaylistSource::Cd, name, kAudioCdListName);
}

void PlayQueue::SetSourceZip(const std::u16string& name) {
  SetSource(PlaylistSource::Zip, name, kZipListName);
}

void PlayQueue::SetSourceRadioUrls(const std::u16string& name) {
  SetSource(PlaylistSource::Url, name, kUrlListName);
}

std::u16string PlayQueue::CurrentItem() const {
  return HasValidIndex() ? items[static_cast<size_t>(index)] : std::u16string();
}

void PlayQueue::RebuildShuffleOrder() {
  shuffleOrder.resize(items.size());
  for (size_t i = 0; i < shuffleOrder.size(); ++i) shuffleOrder[i] = static_cast<int32_t>(i);
  std::shuffle(shuffleOrder.begin(), shuffleOrder.end(), ShuffleGenerator());
  shufflePos = 0;
}

int32_t PlayQueue::NextShuffleIndex() {
  if (items.empty()) return -1;
  if (shuffleOrder.empty()) RebuildShuffleOrder();
  ++shufflePos;
  if (shufflePos < shuffleOrder.size()) return shuffleOrder[shufflePos];
  // A new pass never begins with the item that was just playing.
  RebuildShuffleOrder();
  // A single item has nothing to swap with and plays again.
  if (shuffleOrder.size() >= 2 && shuffleOrder.front() == index)
    std::swap(shuffleOrder.front(), shuffleOrder.back());
  shufflePos = 0;
  return shuffleOrder.front();
}

void PlayQueue::PushHistory() {
  if (history.empty() || history.back() != index) history.push_back(index);
  if (history.size() > kMaxHistory)
    history.erase(history.begin(),
                  history.begin() + static_cast<std::ptrdiff_t>(history.size() - kMaxHistory));
}

bool PlayQueue::AdvanceAtTrackEnd() {
  if (!HasValidIndex()) return false;
  const int32_t n = static_cast<int32_t>(items.size());
  switch (mode) {
    case PlayMode::RepeatOne:
      return true;
    case PlayMode::RepeatAll:
      index = (index + 1) % n;
      return true;
    case PlayMode::Shuffle:
      return Next();
    default:
      if (index + 1 >= n) return false;
      ++index;
      return true;
  }
}

bool PlayQueue::Next() {
  if (!HasValidIndex()) return false;
  const int32_t n = static_cast<int32_t>(items.size());
  switch (mode) {
    case PlayMode::Shuffle: {
      // Must come before index changes, as it records the item being left. NextShuffleIndex also
      // compares a new pass with the old index.
      PushHistory();
      const int32_t next = NextShuffleIndex();
      if (next < 0) return false;
      index = next;
      return true;
    }
    case PlayMode::RepeatAll:
      index = index + 1 < n ? index + 1 : 0;
      return true;
    // RepeatOne lands here as well: a skip leaves the repeated item and fails on the last one.
    default:
      if (index + 1 >= n) return false;
      ++index;
      return true;
  }
}

bool PlayQueue::PeekNext(int32_t& outIndex, std::u16string& outPath) const {
  outIndex = -1;
  outPath.clear();
  if (!HasValidIndex()) return false;
  const int32_t n = static_cast<int32_t>(items.size());
  int32_t next = -1;
  switch (mode) {
    case PlayMode::RepeatOne:
      next = index;
      break;
    case PlayMode::RepeatAll:
      next = (index + 1) % n;
      break;
    case PlayMode::Shuffle: {
      // Only within the current pass: the next pass's order does not exist yet.
      const uint64_t p = shufflePos + 1;
      // At the end of a pass next stays -1 and the result is false, though playback goes on:
      // AdvanceAtTrackEnd then draws a new order.
      if (p < shuffleOrder.size()) next = shuffleOrder[p];
      break;
    }
    default:
      if (index + 1 < n) next = index + 1;
      break;
  }
  if (next < 0 || next >= n) return false;
  outIndex = next;
  outPath = items[static_cast<size_t>(next)];
  return true;
}
