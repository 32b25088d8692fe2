#pragma once
// One synchronous HTTP GET, shaped by what the web services ask of it: a URL, a user agent, extra
// header lines, the four time-outs, a cap on the body and a rule for which statuses count as a
// success. Each transfer owns a cancel token registered in the process's cancel registry while it
// runs, so closing every web handle at shut-down ends it at once, even while it resolves a name.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/CancelToken.h"

namespace znet {

enum class StatusPolicy {
  // Only 200-299 is a success; any other status fails the request (the body is still returned).
  Success2xx,
  // Every status is handed back as it came; the caller examines it.
  Any,
};

struct HttpRequest {
  // UTF-8; only http and https are fetched, and redirects of an https request only to https.
  std::string url;
  std::string userAgent;
  std::vector<std::string> headers;  // extra header lines without line ends ("Accept: text/html")
  int64_t resolveTimeoutMs = 8000;
  int64_t connectTimeoutMs = 8000;
  int64_t sendTimeoutMs = 15000;     // no progress while sending
  int64_t receiveTimeoutMs = 15000;  // no progress while receiving
  // The whole transfer, however its bytes come (0: no limit beyond the ones above).
  int64_t totalTimeoutMs = 0;
  size_t maxBodyBytes = 4194304;  // a body past this fails the request
  StatusPolicy statusPolicy = StatusPolicy::Success2xx;
  int maxRedirects = 10;
  // The transfer's token; made by Get when null. Cancelling it ends the transfer with "cancelled".
  CancelTokenPtr cancel;
  // Optional: a flag polled while the transfer runs (at least every 100 ms); once set it cancels
  // the transfer's token. For callers whose cancel is a plain flag.
  const std::atomic<bool>* stopFlag = nullptr;
  // Optional: called on the transfer's thread as body bytes arrive, with the body's size so far
  // and the length the server announced (0 when none).
  std::function<void(uint64_t received, uint64_t total)> onProgress;
  // Optional: takes the body as it arrives, on the transfer's thread, in place of the result's
  // body (which then stays empty); false ends the transfer as failed. With Success2xx only the
  // body of a 2xx answer is handed on. The cap on the body still holds.
  std::function<bool(std::string_view bytes)> onBody;
};

struct HttpResult {
  bool ok = false;
  int status = 0;     // 0 when no response arrived
  std::string body;   // the body as received (empty on a size or network failure)
  std::string error;  // why it failed: "cancelled", "timed out", "HTTP 404", "body too large", ...
  bool cancelled = false;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResult Get(const HttpRequest& request) = 0;

  // The process's client (libcurl). Tests install another with SetInstanceForTesting.
  static HttpClient& Instance();
  // Installs client (not owned) as the instance; null restores the real one.
  static void SetInstanceForTesting(HttpClient* client);
};

}  // namespace znet
