#pragma once
// A web client for the lyrics tests: replies by full URL from a table, every request recorded.
// Unknown URLs answer 404. A blocking reply waits until its transfer is cancelled.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"
#include "services/LyricsSources.h"

namespace lyricstest {

inline const LyricsSourceUrls kUrls = {"https://db.test", "https://music.test",
                                       "https://search.test", "https://free.test"};

struct Reply {
  int status = 200;
  std::string body;
  bool blockUntilCancelled = false;
};

class FakeHttp final : public znet::HttpClient {
 public:
  FakeHttp() { SetInstanceForTesting(this); }
  ~FakeHttp() override { SetInstanceForTesting(nullptr); }

  void Serve(const std::string& url, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[url] = std::move(reply);
  }
  std::vector<znet::HttpRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> Urls() const {
    std::vector<std::string> urls;
    for (const auto& r : Requests()) urls.push_back(r.url);
    return urls;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  // Blocks (in real time, bounded) until n requests have been made.
  bool WaitForRequests(size_t n, int realTimeoutMs = 5000) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                             [&] { return requests_.size() >= n; });
  }

  znet::HttpResult Get(const znet::HttpRequest& request) override {
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      arrived_.notify_all();
      const auto it = replies_.find(request.url);
      reply = it == replies_.end() ? Reply{404, "not found"} : it->second;
    }
    znet::HttpResult result;
    if (reply.blockUntilCancelled) {
      // The lookup's owner must end this transfer; a real client returns on its token.
      if (request.cancel) {
        while (!request.cancel->WaitCancelled(60000)) {
        }
      }
      result.cancelled = true;
      result.error = "cancelled";
      return result;
    }
    result.status = reply.status;
    result.ok = true;
    result.body = std::move(reply.body);
    return result;
  }

 private:
  mutable std::mutex mutex_;  // guards replies_ and requests_
  std::condition_variable arrived_;
  std::map<std::string, Reply> replies_;
  std::vector<znet::HttpRequest> requests_;
};

// JSON string content with quotes, backslashes and line ends escaped.
inline std::string JsonText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace lyricstest
