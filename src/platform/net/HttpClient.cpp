// Stand-in for the process's web client until the libcurl client replaces this file: every request
// fails with "no web client". Tests install their own client.
#include "platform/net/HttpClient.h"

#include <atomic>

namespace znet {
namespace {

class NoHttpClient final : public HttpClient {
 public:
  HttpResult Get(const HttpRequest&) override {
    HttpResult result;
    result.error = "no web client";
    return result;
  }
};

std::atomic<HttpClient*> gTestClient{nullptr};

}  // namespace

HttpClient& HttpClient::Instance() {
  if (HttpClient* client = gTestClient.load(std::memory_order_acquire)) return *client;
  static NoHttpClient none;
  return none;
}

void HttpClient::SetInstanceForTesting(HttpClient* client) {
  gTestClient.store(client, std::memory_order_release);
}

}  // namespace znet
