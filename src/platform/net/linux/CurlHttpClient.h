#pragma once
// The HTTP client on libcurl. Each Get runs one easy handle through its own multi handle on the
// calling thread, waiting in curl_multi_poll; the transfer's cancel token wakes that wait with
// curl_multi_wakeup. Time-outs are kept on the process clock, so tests move a virtual clock.

#include "platform/net/HttpClient.h"

namespace znet {

class CurlHttpClient final : public HttpClient {
 public:
  HttpResult Get(const HttpRequest& request) override;
};

// True for a URL whose scheme is http or https (any case); the only ones fetched.
bool IsFetchableUrl(const std::string& url);
// The schemes a redirect of a request for url may go to: only https when url is https.
const char* RedirectProtocolsFor(const std::string& url);

}  // namespace znet
