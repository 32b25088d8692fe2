/*
 * Picks the picture to draw at once for a list row and asks for a better one in the background.
 * The user's own cover comes first, then the picture of the query's subject, then for albums the
 * artist's. Each key tried is added to the caller's list before its lookup, so a picture that
 * arrives later can be matched to the row.
 */
#include "windows/ListCoverSource.h"

#include <algorithm>

namespace {

struct Bucket {
  int32_t maxEdge;
  int32_t size;
};
// Must stay in ascending order because the first entry that is large enough wins: an edge of 49
// skips 48 and gets 128, and one above 192 gets 512.
constexpr Bucket kBuckets[] = {{48, 64}, {96, 128}, {192, 256}};
constexpr int32_t kLargestBucket = 512;
constexpr const char* kUserKeyPrefix = "u:";

void AddKey(std::vector<std::string>* keys, const std::string& key) {
  if (keys && std::find(keys->begin(), keys->end(), key) == keys->end()) keys->push_back(key);
}

}  // namespace

int32_t ListCoverBucket(int32_t edge) {
  const int32_t e = std::max(1, edge);
  for (const Bucket& b : kBuckets) {
    if (e <= b.maxEdge) return b.size;
  }
  return kLargestBucket;
}

std::shared_ptr<PixelImage> ListRowCoverImage(ListCoverSource* source, zwin::WindowHandle notify,
                                              int32_t message, const PaneCoverQuery& query,
                                              int32_t edge, bool anySize, bool priority,
                                              std::vector<std::string>* keys) {
  if (keys) keys->clear();
  if (!source) return nullptr;
  const int32_t bucket = ListCoverBucket(edge);
  const auto lookup = [&](const std::string& key) {
    return anySize ? source->FindListCoverAnySize(key, bucket) : source->FindListCover(key, bucket);
  };

  if (!query.coverKey.empty()) {
    const std::string userKey = kUserKeyPrefix + query.coverKey;
    AddKey(keys, userKey);
    if (auto image = lookup(userKey)) return image;
    // A failed load is no error: the row goes on to the subject's picture.
    if (source->LoadUserListCover(query.coverKey, bucket)) {
      if (auto image = lookup(userKey)) return image;
    }
  }

  const std::string subject = source->SubjectKey(query);
  if (subject.empty()) return nullptr;
  AddKey(keys, subject);
  const bool canRequest = notify != 0 && message != 0;
  if (auto image = lookup(subject)) {
    // With anySize the hit may have another size, say 64 for a bucket of 256. It is drawn now,
    // while the exact size is requested.
    if (canRequest && !source->FindListCover(subject, bucket)) {
      source->RequestListCover(notify, message, query, bucket, priority);
    }
    return image;
  }
  if (canRequest) {
    source->RequestListCover(notify, message, query, bucket, priority);
    // The cache is asked again after the request, the second time at any size even if the caller
    // wanted an exact one, so that a picture of the wrong size is preferred to none.
    if (auto image = lookup(subject)) return image;
    if (auto image = source->FindListCoverAnySize(subject, bucket)) return image;
  }
  // A subject already in progress or settled stops here and does not go on to the artist's
  // picture.
  if (source->IsPendingOrSettled(subject)) return source->FindListCoverAnySize(subject, bucket);

  // The artist's picture is only looked up, not requested; its key is still recorded.
  if ((query.kind == PaneCoverQuery::kAlbum || query.kind == PaneCoverQuery::kAuto) &&
      !query.artist.empty() && !query.album.empty()) {
    PaneCoverQuery artistOnly = query;
    artistOnly.kind = PaneCoverQuery::kArtist;
    artistOnly.album.clear();
    const std::string artistKey = source->SubjectKey(artistOnly);
    if (artistKey.empty()) return nullptr;
    AddKey(keys, artistKey);
    return lookup(artistKey);
  }
  return nullptr;
}
