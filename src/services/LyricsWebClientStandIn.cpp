// Stand-in for the process's web client while the libcurl client is not in the tree: every request
// fails with "no web client", and tests install their own client. The services' CMakeLists leaves
// this file out as soon as src/platform/net defines HttpClient::Instance itself.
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
