#pragma once
// A list of texts held in one buffer: the snapshot a session save takes of a long play queue on
// the UI thread, where every byte of new memory costs a page fault. Each entry is stored as the
// lengths of its start and end it shares with the entry before it (the entries of a list mostly
// share their folder and their extension) and the middle in UTF-8, so packing touches a fraction
// of what a copy of the wide texts would, with no allocation per entry; the writer's thread
// writes the session file from it entry by entry (ForEach), never holding the list unpacked. An
// unpaired surrogate comes back as U+FFFD, as the session file would store it anyway.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "foundation/CompactPaths.h"

class SessionPackedList {
 public:
  void Assign(PathsView items);
  // Packs items from `from` on behind what the buffer holds, which must be items[0, from): a
  // list that grew behind its packed start is not packed again from its first entry.
  void AppendFrom(PathsView items, size_t from);
  std::vector<std::u16string> Unpack() const;
  // Calls visit with each entry in order; the text given is rebuilt in place for the next one.
  void ForEach(const std::function<void(const std::u16string&)>& visit) const;
  size_t size() const { return count_; }
  // The bytes the packed entries take.
  size_t PackedBytes() const { return bytes_.size(); }

 private:
  // Per entry: the shared start's and end's lengths and the middle's byte count as
  // variable-length numbers, then the middle's UTF-8.
  std::string bytes_;
  size_t count_ = 0;
};
