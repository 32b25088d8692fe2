#include "platform/net/linux/CurlHttpClient.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "lib/curl/CurlHandles.h"
#include "platform/sys/Clock.h"

namespace znet {
namespace {

constexpr char kAllowedProtocols[] = "http,https";
constexpr char kHttpsOnly[] = "https";
// Longest real wait in curl_multi_poll before the loop reads the process clock again, so a
// time-out on a virtual clock is noticed soon after the clock moves.
constexpr int kMaxPollMs = 100;
constexpr long kVerifyHostStrict = 2;
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kNsPerUs = 1'000;
constexpr int kFirstSuccessStatus = 200;
constexpr int kLastSuccessStatus = 299;

constexpr char kErrCancelled[] = "cancelled";
constexpr char kErrTimedOut[] = "timed out";
constexpr char kErrTooLarge[] = "body too large";
constexpr char kErrNotTaken[] = "body not taken";
constexpr char kErrScheme[] = "unsupported scheme";
constexpr char kErrStart[] = "cannot start the transfer";

// Wakes the transfer loop from another thread. The loop detaches it before the multi handle goes
// away, so a cancel that arrives late wakes nothing.
class MultiWaker {
 public:
  explicit MultiWaker(CURLM* multi) : multi_(multi) {}
  void Wake() {
    std::lock_guard<std::mutex> g(mutex_);
    if (multi_) curl_multi_wakeup(multi_);
  }
  void Detach() {
    std::lock_guard<std::mutex> g(mutex_);
    multi_ = nullptr;
  }

 private:
  std::mutex mutex_;  // guards multi_
  CURLM* multi_;
};

// Registers the token and its waker for the transfer's life; undone in reverse order.
class TransferRegistration {
 public:
  TransferRegistration(const CancelTokenPtr& token, std::shared_ptr<MultiWaker> waker)
      : token_(token), waker_(std::move(waker)) {
    CancelRegistry::Instance().Register(token_);
    token_->SetWaker([w = waker_] { w->Wake(); });
  }
  ~TransferRegistration() {
    waker_->Detach();
    token_->SetWaker(nullptr);
    CancelRegistry::Instance().Unregister(token_);
  }
  TransferRegistration(const TransferRegistration&) = delete;
  TransferRegistration& operator=(const TransferRegistration&) = delete;

 private:
  CancelTokenPtr token_;
  std::shared_ptr<MultiWaker> waker_;
};

// What the callbacks collect; touched only on the transfer's thread.
struct Sink {
  std::string body;
  size_t maxBody = 0;
  uint64_t received = 0;   // body bytes
  uint64_t bytesSeen = 0;  // header and body bytes, for the no-progress time-out
  bool tooLarge = false;
  bool notTaken = false;  // the caller's body sink refused bytes
  bool onlySuccess = false;
  CURL* easy = nullptr;
  const std::function<void(uint64_t, uint64_t)>* onProgress = nullptr;
  const std::function<bool(std::string_view)>* onBody = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  sink->bytesSeen += n;
  if (sink->received + n > sink->maxBody) {
    sink->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  if (sink->onBody && *sink->onBody) {
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    // A failing status's body is not the caller's: it is read and dropped, and the status fails
    // the request at its end.
    const bool take =
        !sink->onlySuccess || (status >= kFirstSuccessStatus && status <= kLastSuccessStatus);
    if (take && !(*sink->onBody)(std::string_view(data, n))) {
      sink->notTaken = true;
      return 0;
    }
  } else {
    sink->body.append(data, n);
  }
  sink->received += n;
  if (sink->onProgress && *sink->onProgress) {
    curl_off_t length = -1;
    curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    (*sink->onProgress)(sink->received, length > 0 ? static_cast<uint64_t>(length) : 0);
  }
  return n;
}

size_t SeeHeader(char*, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  sink->bytesSeen += size * count;
  return size * count;
}

template <typename T>
bool Set(CURL* easy, CURLoption option, T value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

}  // namespace

namespace {

std::string LowerScheme(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return {};
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

}  // namespace

bool IsFetchableUrl(const std::string& url) {
  const std::string scheme = LowerScheme(url);
  return scheme == "http" || scheme == "https";
}

const char* RedirectProtocolsFor(const std::string& url) {
  // A service reached over https is never handed to plain http by a redirect.
  return LowerScheme(url) == "https" ? kHttpsOnly : kAllowedProtocols;
}

HttpResult CurlHttpClient::Get(const HttpRequest& request) {
  HttpResult result;
  const CancelTokenPtr token = request.cancel ? request.cancel : std::make_shared<CancelToken>();
  if (!IsFetchableUrl(request.url)) {
    result.error = kErrScheme;
    return result;
  }
  zcurl::EasyPtr easy = zcurl::MakeEasy();
  zcurl::MultiPtr multi = zcurl::MakeMulti();
  bool headersOk = true;
  zcurl::SlistPtr headers = zcurl::MakeHeaderList(request.headers, &headersOk);
  if (!easy || !multi || !headersOk) {
    result.error = kErrStart;
    return result;
  }

  Sink sink;
  sink.maxBody = request.maxBodyBytes;
  sink.easy = easy.get();
  sink.onProgress = &request.onProgress;
  sink.onBody = &request.onBody;
  sink.onlySuccess = request.statusPolicy == StatusPolicy::Success2xx;
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  bool setOk = Set(e, CURLOPT_URL, request.url.c_str()) &&
               Set(e, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) &&
               Set(e, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocolsFor(request.url)) &&
               Set(e, CURLOPT_FOLLOWLOCATION, 1L) &&
               Set(e, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects)) &&
               Set(e, CURLOPT_SSL_VERIFYPEER, 1L) &&
               Set(e, CURLOPT_SSL_VERIFYHOST, kVerifyHostStrict) && Set(e, CURLOPT_NOSIGNAL, 1L) &&
               // A cancel while the name still resolves leaves the resolver thread to finish on
               // its own instead of waiting for it.
               Set(e, CURLOPT_QUICK_EXIT, 1L) &&
               Set(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes)) &&
               Set(e, CURLOPT_WRITEFUNCTION, &WriteBody) && Set(e, CURLOPT_WRITEDATA, &sink) &&
               Set(e, CURLOPT_HEADERFUNCTION, &SeeHeader) && Set(e, CURLOPT_HEADERDATA, &sink) &&
               Set(e, CURLOPT_ERRORBUFFER, errorText);
  if (setOk && !request.userAgent.empty()) {
    setOk = Set(e, CURLOPT_USERAGENT, request.userAgent.c_str());
  }
  if (setOk && headers) setOk = Set(e, CURLOPT_HTTPHEADER, headers.get());
  if (!setOk) {
    result.error = kErrStart;
    return result;
  }

  zsys::Clock& clock = zsys::Clock::Instance();
  const int64_t startNs = clock.NowNs();
  auto waker = std::make_shared<MultiWaker>(multi.get());
  TransferRegistration registration(token, waker);
  zcurl::MultiAttachment attachment(multi.get(), e);
  if (!attachment.Ok()) {
    result.error = kErrStart;
    return result;
  }

  const int64_t connectLimitNs = (request.resolveTimeoutMs + request.connectTimeoutMs) * kNsPerMs;
  // A GET's request leaves in one write, so sending and receiving share one no-progress limit.
  const int64_t idleLimitNs = std::max(request.sendTimeoutMs, request.receiveTimeoutMs) * kNsPerMs;
  // However the bytes come (one every few seconds keeps the idle limit away), the whole transfer
  // ends at its total limit.
  const int64_t totalEndNs =
      request.totalTimeoutMs > 0 ? startNs + request.totalTimeoutMs * kNsPerMs : INT64_MAX;
  int64_t lastProgressNs = startNs;
  uint64_t bytesSeen = 0;
  bool done = false;
  bool timedOut = false;
  CURLcode code = CURLE_OK;
  const auto stopAsked = [&] {
    if (request.stopFlag && request.stopFlag->load(std::memory_order_acquire)) token->Cancel();
    return token->IsCancelled();
  };
  while (!stopAsked()) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      done = true;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
        code = msg->data.result;
        done = true;
      }
    }
    if (done || token->IsCancelled()) break;

    const int64_t nowNs = clock.NowNs();
    if (sink.bytesSeen != bytesSeen) {
      bytesSeen = sink.bytesSeen;
      lastProgressNs = nowNs;
    }
    // Until connected the name and the connection have their own limit; after that the idle limit
    // counts from the connection (on curl's record of it) or from the last bytes that arrived.
    curl_off_t connectUs = 0;
    curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectUs);
    int64_t deadlineNs = startNs + connectLimitNs;
    if (connectUs > 0 || bytesSeen > 0) {
      deadlineNs = std::max(lastProgressNs, startNs + connectUs * kNsPerUs) + idleLimitNs;
    }
    deadlineNs = std::min(deadlineNs, totalEndNs);
    if (nowNs >= deadlineNs) {
      timedOut = true;
      break;
    }
    long curlWaitMs = -1;
    curl_multi_timeout(multi.get(), &curlWaitMs);
    int64_t waitMs = std::min<int64_t>(kMaxPollMs, (deadlineNs - nowNs + kNsPerMs - 1) / kNsPerMs);
    if (curlWaitMs >= 0) waitMs = std::min<int64_t>(waitMs, curlWaitMs);
    if (curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(waitMs), nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      done = true;
      break;
    }
  }

  if (token->IsCancelled() && !(done && code == CURLE_OK)) {
    result.cancelled = true;
    result.error = kErrCancelled;
    return result;
  }
  if (timedOut) {
    result.error = kErrTimedOut;
    return result;
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    result.status = static_cast<int>(status);
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      result.error = kErrTooLarge;
    } else if (sink.notTaken) {
      result.error = kErrNotTaken;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      result.error = kErrTimedOut;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      result.error = kErrScheme;
    } else {
      result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    }
    return result;
  }
  result.status = static_cast<int>(status);
  result.body = std::move(sink.body);
  if (request.statusPolicy == StatusPolicy::Success2xx &&
      (result.status < kFirstSuccessStatus || result.status > kLastSuccessStatus)) {
    result.error = "HTTP " + std::to_string(result.status);
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace znet
