#include "browser/ListSnapshots.h"

#include "foundation/Fnv1a.h"
#include "media/LocationText.h"

bool LibraryFiltersEqual(const LibraryFilter& a, const LibraryFilter& b) {
  return a.gender == b.gender && a.kind == b.kind && a.genre == b.genre && a.decade == b.decade &&
         a.rating == b.rating && a.fileType == b.fileType && a.bitrate == b.bitrate;
}

std::u16string StripListMark(const std::u16string& name, const std::u16string& mark) {
  const std::u16string suffix = u" (" + mark + u")";
  if (!mark.empty() && name.size() >= suffix.size() && name.ends_with(suffix)) {
    return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

void SnapshotTemporaryList(const PlayQueue& queue, TemporaryListSnapshot& snapshot) {
  snapshot.items = queue.items;
  snapshot.index = queue.index;
  snapshot.mode = queue.mode;
  snapshot.present = !snapshot.items.empty();
}

uint64_t HashPathKey(std::u16string_view path) {
  uint64_t h = kFnv1a64OffsetBasis;
  for (char16_t unit : path) {
    if (unit == u'/') unit = u'\\';
    unit = MediaSource::LowerChar(unit);
    h = (h ^ unit) * kFnv1a64PrimeSquared;
  }
  return h;
}

std::vector<uint64_t> HashPathKeys(const std::vector<std::u16string>& paths) {
  std::vector<uint64_t> hashes;
  hashes.reserve(paths.size());
  for (const std::u16string& p : paths) hashes.push_back(HashPathKey(p));
  return hashes;
}
