#pragma once
// Whether a picture found on disk belongs to an artist or an album: names are compared in a
// compacted form (no blanks, "-", "." or "_", lower case), looked for in the picture's stem and
// folders, matched against the artist catalogue's other names, and, for an album picture with no
// name evidence, judged by sampling the audio files beside it (their file names, and their album
// tags where the names do not decide). Verdicts of the sampling are cached for the whole process.
// Any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class CoverIdentityKind : int32_t { None = 0, Any = 1, Album = 2, Artist = 3 };

struct CoverIdentityTarget {
  CoverIdentityKind kind = CoverIdentityKind::None;
  std::u16string artist;  // the primary artist name
  std::u16string album;

  // From a list row's cover query: kind 0 artist, 1 album, 2 folder (no check), other any.
  static CoverIdentityTarget FromQuery(int queryKind, std::u16string_view artist,
                                       std::u16string_view album);
};

std::u16string NormalizeCoverName(std::u16string_view text);
bool CoverNameContains(std::u16string_view text, std::u16string_view normalizedName);
bool PathHasCoverName(std::u16string_view path, std::u16string_view normalizedName);
void AddUniqueCoverName(std::vector<std::u16string>& names, std::u16string_view name);
void CollectArtistNameVariants(std::vector<std::u16string>& names, std::u16string_view artist);
bool PathMatchesArtistNames(std::u16string_view path, const std::vector<std::u16string>& names);
bool PathHasArtistEvidence(std::u16string_view path, std::u16string_view artist);
// The folder whose names and files speak for a picture: remote paths are judged by their text.
std::u16string CoverEvidenceFolder(std::u16string_view path);
bool FolderNameMatchesCoverName(std::u16string_view path, std::u16string_view name);
// context: the log context; null writes no log line.
bool AcceptCoverIdentity(std::u16string_view imagePath, const CoverIdentityTarget& target,
                         const char* context);

// Empties the process's verdict cache (tests).
void ClearCoverIdentityCacheForTesting();
