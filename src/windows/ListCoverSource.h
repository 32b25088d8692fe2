#pragma once
// What the list painters use of the cover service: its in-memory list-cover cache, the user's
// own row covers, the background request queue and the subject keys. The windows cannot reach
// the service itself, so the application adapts it (CoverArtService with its ListCoverQuery) to
// this interface; tests give a map. UI thread, except where the service guards itself.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/MonitorGeometry.h"
#include "image/PixelImage.h"

// What a row asks covers for: the fields of the service's list-cover query, copied one to one.
struct PaneCoverQuery {
  static constexpr int32_t kArtist = 0;
  static constexpr int32_t kAlbum = 1;
  static constexpr int32_t kFolder = 2;
  static constexpr int32_t kAuto = 3;
  int32_t kind = kAuto;
  std::u16string artist;
  std::u16string album;
  std::u16string samplePath;
  std::vector<std::u16string> samplePaths;
  std::string coverKey;  // the row's user cover, empty for none
};

class ListCoverSource {
 public:
  virtual ~ListCoverSource() = default;
  // The cached image of key at exactly the bucket size (refreshing its recently-used place and
  // dropping an entry that is no longer drawable); null when none.
  virtual std::shared_ptr<PixelImage> FindListCover(const std::string& key, int32_t bucket) = 0;
  // The cached image of key at the bucket or the nearest other size; null when none.
  virtual std::shared_ptr<PixelImage> FindListCoverAnySize(const std::string& key,
                                                           int32_t bucket) = 0;
  // Loads the user's own cover of coverKey into the cache under "u:" + coverKey; true when one
  // was loaded.
  virtual bool LoadUserListCover(const std::string& coverKey, int32_t bucket) = 0;
  // The subject key of a query; empty when the query lacks what its kind needs.
  virtual std::string SubjectKey(const PaneCoverQuery& query) = 0;
  // Queues a background request; the finished keys arrive as message to notify.
  virtual void RequestListCover(zwin::WindowHandle notify, int32_t message,
                                const PaneCoverQuery& query, int32_t bucket, bool priority) = 0;
  // The subject key is being fetched or was settled (with or without an image).
  virtual bool IsPendingOrSettled(const std::string& subjectKey) = 0;
};

// The cache size that serves a drawn edge: 64, 128, 256 or 512.
int32_t ListCoverBucket(int32_t edge);

// The image to draw now for a row's cover at edge pixels, from the cache, the user's cover, or
// null while a request (when notify and message are given) fetches it. keys receives every key
// the row asked for, so a finished key repaints exactly the rows that wanted it.
std::shared_ptr<PixelImage> ListRowCoverImage(ListCoverSource* source, zwin::WindowHandle notify,
                                              int32_t message, const PaneCoverQuery& query,
                                              int32_t edge, bool anySize, bool priority,
                                              std::vector<std::string>* keys);
