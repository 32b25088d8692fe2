#pragma once
// One row of a library pane: a saved playlist (or another list source) or one value of a
// category view, with what the painters show and what the cover lookup asks for.

#include <cstdint>
#include <string>
#include <vector>

#include "library/PlayQueue.h"

// The members a scan over every row reads (type-ahead, find) come first, close together.
struct LibraryPaneRow {
  PlaylistSource kind = PlaylistSource::Temporary;
  // First letter for type-ahead jumps, upper-cased; 0 for none (not set for category rows whose
  // key holds U+0001).
  char16_t indexLetter = 0;
  std::u16string categoryKey;  // a saved playlist's id (widened) or the category value's key
  std::u16string displayName;
  std::u16string detail;      // a second line (the placeholder row of an empty library)
  std::u16string zipArchive;  // a ZIP list's archive
  std::u16string countText;   // FormatCountText of trackCount
  uint64_t trackCount = 0;
  std::u16string samplePath;
  std::vector<std::u16string> samplePaths;
  int32_t coverKind = 3;  // ListCoverQuery kind
  std::u16string artist;
  std::u16string album;
  std::string coverKey;  // key of the row's user cover, empty for none
  // An artist row's tracks in other folders than its first track's, for its picture's lookup.
  std::vector<std::u16string> coverHintPaths;
  bool coverHintsLoaded = false;
  // The library listed the artist's tracks for the hints: an empty coverHintPaths then means
  // they all lie in one folder, and the row is not asked again.
  bool coverHintsAnswered = false;
};

// The rows of the lists the player makes (temporary, CD, ZIP and URL lists): their names are
// labels, never an artist or an album, so their covers are looked for in their tracks' folders
// and never searched for by name.
inline bool IsLabelledListRow(const LibraryPaneRow& row) {
  return row.kind == PlaylistSource::Temporary || row.kind == PlaylistSource::Cd ||
         row.kind == PlaylistSource::Zip || row.kind == PlaylistSource::Url;
}
