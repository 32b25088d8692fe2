#pragma once
// The tag record of one track. Copies share the SharedText fields and copy the rest.

#include <cstdint>
#include <string>

#include "media/SharedText.h"

struct TrackTags {
  SharedText title = EmptySharedText();
  SharedText artist = EmptySharedText();
  SharedText album = EmptySharedText();
  SharedText albumArtist = EmptySharedText();
  SharedText year = EmptySharedText();
  std::u16string comment;
  SharedText genre = EmptySharedText();
  std::u16string lyrics;
  int32_t trackNumber = 0;
  int32_t rating = 0;   // 0 to 5
  int32_t bitRate = 0;  // kbit/s, 0 when unknown

  // Repairs the six texts and the comment where they are GBK read as Latin-1, and empties those
  // that are garbled beyond repair. Lyrics and numbers stay as they are.
  void RepairMojibake();
};
