#pragma once
// A list of texts held in one buffer: the snapshot a session save takes of a long play queue on
// the UI thread, where every byte of new memory costs a page fault. Each entry is stored as the
// lengths of its start and end it shares with the entry before it (the entries of a list mostly
// share their folder and their extension) and the middle as the path's bytes (PathBytes.h), so
// packing touches a fraction of what a copy of the wide texts would, with no allocation per entry;
// the writer's thread writes the session file from it entry by entry (ForEach), never holding the
// list unpacked. A name's byte that is not UTF-8 comes back as itself; any other unpaired
// surrogate as U+FFFD, as the session file would store it anyway.
//
// A list that lost some entries is packed again from the old packing on the thread that first
// reads it (Without), so the UI thread that removed them never goes over the list for it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/CompactPaths.h"

class SessionPackedList {
 public:
  SessionPackedList() = default;
  SessionPackedList(const SessionPackedList&) = delete;
  SessionPackedList& operator=(const SessionPackedList&) = delete;

  // The entries of `from` whose flag in `removed` (as long as `from`) is not set. Only the flags
  // are taken here; the entries are packed when the list is first read, on the reader's thread
  // (null when the flags do not match the list).
  static std::shared_ptr<const SessionPackedList> Without(
      std::shared_ptr<const SessionPackedList> from, std::vector<bool> removed);

  void Assign(PathsView items);
  // Packs items from `from` on behind what the buffer holds, which must be items[0, from): a
  // list that grew behind its packed start is not packed again from its first entry.
  void AppendFrom(PathsView items, size_t from);
  std::vector<std::u16string> Unpack() const;
  // Calls visit with each entry in order; the text given is rebuilt in place for the next one.
  void ForEach(const std::function<void(const std::u16string&)>& visit) const;
  // Known without packing an owed list.
  size_t size() const { return count_; }
  // The bytes the packed entries take (an owed list is packed first).
  size_t PackedBytes() const;
  // Whether the entries of a list made by Without are still to be packed (the next read packs
  // them); any thread.
  bool Owed() const;
  // How many entries the calling thread has packed (tests: what a thread spends on packing).
  static uint64_t EntriesPackedOnThisThread();

 private:
  // Packs what Without left owed, once; any thread, every reader calls it first.
  void Settle() const;

  // Per entry: the shared start's and end's lengths and the middle's byte count as
  // variable-length numbers, then the middle's UTF-8.
  mutable std::string bytes_;
  size_t count_ = 0;
  // What Without owes: the list it was made from and the flags of the entries it leaves out.
  mutable std::mutex settling_;
  mutable std::shared_ptr<const SessionPackedList> from_;
  mutable std::vector<bool> removed_;
};
