#pragma once
// Finds the titles of an inserted audio CD on a pool task: first in the "cd-meta" cache of earlier
// MusicBrainz replies, then, while network use is allowed, from MusicBrainz by disc id and last
// from a CDDB server. The result is stored and the requesting window told by a posted message
// (wParam = the request's generation); the UI thread then takes it. Tasks share the service's
// state, so the service may be destroyed while one still runs; a Cancel, a newer request or the
// service's end makes a running task end without posting and ends its transfers at once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/AppMessages.h"
#include "media/CdDiscInfo.h"
#include "services/CdMetadata.h"

class ThreadPool;

// wParam: the generation of the request whose result is ready; lParam 0.
// (WM_APP_CD_METADATA_READY, from the message catalogue)

struct CdMetadataConfig {
  std::string musicBrainzBase;  // "" turns the MusicBrainz lookup off
  std::string cddbBase;         // "" turns the CDDB fallback off
  std::string contactUrl;
  std::u16string cacheFolder;  // "" means "cd-meta" in the application data directory
};

class CdMetadataService {
 public:
  // pool null means ThreadPool::Instance().
  explicit CdMetadataService(CdMetadataConfig config, ThreadPool* pool = nullptr);
  ~CdMetadataService();
  CdMetadataService(const CdMetadataService&) = delete;
  CdMetadataService& operator=(const CdMetadataService&) = delete;

  // The "networkCdMeta" switch; off means the cache only. Any thread.
  void SetNetworkEnabled(bool on);

  // UI thread. Starts a lookup of the disc for window; the generation becomes the current one.
  void Request(MessageTargetRef window, uint32_t message, uint64_t generation, CdRom::DiscInfo disc,
               std::string discKey);
  // UI thread. Makes every running lookup stale and drops the stored result.
  void Cancel();
  // UI thread, on the message: the stored result of that generation, once.
  bool TakeResult(uint64_t generation, CdMetadataResult& out);

  // Lookups queued or running.
  int32_t InFlight() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  ThreadPool* pool_;
};
