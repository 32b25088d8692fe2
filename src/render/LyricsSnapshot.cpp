/*
 * Hands out the current lyrics by shared pointer under a mutex, so a reader's snapshot outlives
 * its replacement by Set, and null becomes one shared empty snapshot.
 */
#include "render/LyricsSnapshot.h"

std::shared_ptr<const LyricsSnapshot> LyricsSnapshotHolder::Snapshot() const {
  std::lock_guard lock(mutex_);
  return current_ ? current_ : Empty();
}

void LyricsSnapshotHolder::Set(std::shared_ptr<const LyricsSnapshot> snapshot) {
  std::lock_guard lock(mutex_);
  current_ = std::move(snapshot);
}

const std::shared_ptr<const LyricsSnapshot>& LyricsSnapshotHolder::Empty() {
  static const std::shared_ptr<const LyricsSnapshot> empty =
      std::make_shared<const LyricsSnapshot>();
  return empty;
}
