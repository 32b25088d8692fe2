/*
 * Makes libcurl handles and header lists that free themselves, each maker first passing through
 * the one-time start-up. Attachments work on handles that exist already.
 */
#include "lib/curl/CurlHandles.h"

#include <mutex>

namespace zcurl {

bool EnsureGlobalInit() {
  static std::once_flag once;
  static bool ok = false;
  // Load must come first: curl_global_init is itself called through the table.
  std::call_once(once, [] { ok = Load() && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

EasyPtr MakeEasy() {
  if (!EnsureGlobalInit()) return nullptr;
  return EasyPtr(curl_easy_init());
}

MultiPtr MakeMulti() {
  if (!EnsureGlobalInit()) return nullptr;
  return MultiPtr(curl_multi_init());
}

SlistPtr MakeHeaderList(const std::vector<std::string>& lines, bool* ok) {
  *ok = true;
  SlistPtr list;
  if (!lines.empty() && !EnsureGlobalInit()) {
    *ok = false;
    return list;
  }
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) {
      *ok = false;
      return list;
    }
    // The append returns the list's head, usually the pointer already held; without the release,
    // reset would free the list it is about to keep.
    list.release();
    list.reset(grown);
  }
  return list;
}

MultiAttachment::MultiAttachment(CURLM* multi, CURL* easy) noexcept : multi_(multi), easy_(easy) {
  attached_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
}

MultiAttachment::~MultiAttachment() {
  if (attached_) curl_multi_remove_handle(multi_, easy_);
}

}  // namespace zcurl
