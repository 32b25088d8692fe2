#pragma once
// The list painters read the cover service's list covers through this adapter: the in-memory
// list cache, the user's row covers, the subject keys and the request queue, whose answers go to
// the window that asked (the panes' host). UI thread.

#include <cstdint>
#include <string>

#include "foundation/AppMessages.h"
#include "platform/window/WindowSystem.h"
#include "services/CoverArtService.h"
#include "windows/ListCoverSource.h"

// The service's query of a row's cover query (the fields correspond one to one).
inline ListCoverQuery ToListCoverQuery(const PaneCoverQuery& q) {
  ListCoverQuery out;
  out.kind = q.kind;
  out.artist = q.artist;
  out.album = q.album;
  out.samplePath = q.samplePath;
  out.samplePaths = q.samplePaths;
  out.coverKey = q.coverKey;
  return out;
}

class CoverArtListSource final : public ListCoverSource {
 public:
  explicit CoverArtListSource(CoverArtService& service) : service_(service) {}

  std::shared_ptr<PixelImage> FindListCover(const std::string& key, int32_t bucket) override {
    return service_.FindListCover(key, bucket);
  }
  std::shared_ptr<PixelImage> FindListCoverAnySize(const std::string& key,
                                                   int32_t bucket) override {
    return service_.FindListCoverAnySize(key, bucket);
  }
  bool LoadUserListCover(const std::string& coverKey, int32_t bucket) override {
    return service_.LoadUserListCover(coverKey, bucket);
  }
  std::string SubjectKey(const PaneCoverQuery& query) override {
    return ListCoverSubjectKey(ToListCoverQuery(query));
  }
  void RequestListCover(zwin::WindowHandle notify, int32_t message, const PaneCoverQuery& query,
                        int32_t bucket, bool priority) override {
    zwin::WindowSystem* system = zwin::WindowSystem::Current();
    if (!system || !notify) return;
    const MessageTargetRef window = std::static_pointer_cast<MessageTarget>(system->Find(notify));
    service_.EnsureListCover(window, static_cast<uint32_t>(message), ToListCoverQuery(query),
                             bucket, priority);
  }
  bool IsPendingOrSettled(const std::string& subjectKey) override {
    return service_.Core().IsListKeySettled(subjectKey);
  }

 private:
  CoverArtService& service_;
};
