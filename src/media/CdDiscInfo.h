#pragma once
// The table of contents of one audio CD, as the drive access reads it and the disc identifiers,
// the CD decoder, the ripper and the CD lists use it.

#include <cstdint>
#include <vector>

namespace CdRom {

// One entry of the TOC (audio or data track).
struct TocEntry {
  uint32_t number = 0;  // the entry's track-number byte
  int32_t start = 0;    // LBA
  bool isData = false;  // bit 0x04 of the control field
};

// One audio track of positive length.
struct AudioTrack {
  int32_t number = 0;
  int32_t start = 0;     // LBA
  int32_t length = 0;    // sectors up to the next TOC entry (the lead-out for the last)
  double seconds = 0.0;  // length * 588 / 44100
};

struct DiscInfo {
  char16_t drive = 0;  // drive letter 'A' to 'Z'
  int32_t firstTrack = 0;
  int32_t lastTrack = 0;
  int32_t leadOut = 0;             // LBA of the lead-out
  std::vector<TocEntry> entries;   // every TOC track, in TOC order
  std::vector<AudioTrack> tracks;  // audio tracks with a positive length, in TOC order
};

}  // namespace CdRom
