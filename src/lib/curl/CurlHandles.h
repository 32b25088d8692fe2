#pragma once
// Owning handles for libcurl objects: an easy handle, a multi handle, a header list, and the
// attachment of an easy handle to a multi handle (removed before either goes away). A handle is
// only ever used by the thread that made it.

#include "lib/curl/Curl.h"

#include <memory>
#include <string>
#include <vector>

namespace zcurl {

struct EasyCleaner {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiCleaner {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct SlistFreer {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

using EasyPtr = std::unique_ptr<CURL, EasyCleaner>;
using MultiPtr = std::unique_ptr<CURLM, MultiCleaner>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFreer>;

// Loads and initialises libcurl once per process (thread-safe); false when the library cannot
// start.
bool EnsureGlobalInit();

// New handles; null when libcurl cannot make one.
EasyPtr MakeEasy();
MultiPtr MakeMulti();

// A header list of the lines; null for no lines. *ok becomes false when a line cannot be added
// (or libcurl cannot start).
SlistPtr MakeHeaderList(const std::vector<std::string>& lines, bool* ok);

// Adds an easy handle to a multi handle for the attachment's lifetime. Both must outlive it.
class MultiAttachment {
 public:
  MultiAttachment(CURLM* multi, CURL* easy) noexcept;
  ~MultiAttachment();
  MultiAttachment(const MultiAttachment&) = delete;
  MultiAttachment& operator=(const MultiAttachment&) = delete;

  bool Ok() const { return attached_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool attached_ = false;
};

}  // namespace zcurl
