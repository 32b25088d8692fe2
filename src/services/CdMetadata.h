#pragma once
// The record of CD titles that the CD metadata service hands to the application, and what its
// lookups share: the GET of the metadata services, the "cd-meta" reply cache and the log.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/CancelToken.h"

struct CdMetadataTrack {
  int32_t number = 0;  // 0 when the reply gives none
  std::u16string title;
  std::u16string artist;
};

struct CdMetadataResult {
  bool found = false;
  std::u16string albumTitle;
  std::u16string albumArtist;
  std::u16string date;
  std::string musicBrainzDiscId;
  std::string releaseId;
  std::string discKey;
  std::vector<CdMetadataTrack> tracks;

  CdMetadataResult() = default;
  CdMetadataResult(const CdMetadataResult&) = default;
  CdMetadataResult& operator=(const CdMetadataResult&) = default;
  // Moving leaves the source as a default (not found, empty) result.
  CdMetadataResult(CdMetadataResult&& other) noexcept;
  CdMetadataResult& operator=(CdMetadataResult&& other) noexcept;
};

// True for an empty title, and for "Track 07" or "Track 7" of the number in any case (number >= 1).
bool IsPlaceholderTrackTitle(std::u16string_view title, int32_t number);

// Replies above this size are not read (cache files and bodies alike).
inline constexpr size_t kCdMetaMaxBytes = 2097152;

// "Zelvo/1.0.0 ( contact )", the user agent of the metadata services.
std::string CdMetaUserAgent(std::string_view contactUrl);

// The longest one reply may take as a whole, however its bytes come.
inline constexpr int64_t kCdMetaReplyDeadlineMs = 30000;

// GET with "Accept: application/json" and the metadata user agent. True for a 2xx status with a
// non-empty body of at most 2 MiB within deadlineMs; a 404 gives false with its status and an
// empty body. group: the lookup's transfers, which can end this one (null: none).
bool CdMetaHttpGet(const std::string& url, std::string_view contactUrl, std::string& body,
                   int& status, znet::TransferGroup* group = nullptr,
                   int64_t deadlineMs = kCdMetaReplyDeadlineMs);

// The cache file of a disc id in folder: the id with '"', '*', '/', ':', '<', '>', '?', '\' and
// '|' replaced by '_', then ".json".
std::u16string CdMetaCachePath(std::u16string_view folder, std::string_view discId);
// Writes the reply as the cache file (folder created, file replaced atomically).
bool WriteCdMetaCache(std::u16string_view path, std::string_view body);

// One "CdMeta: " line to the runtime log and to dop-diag.log (cut at 1,024 bytes).
void CdMetaLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
