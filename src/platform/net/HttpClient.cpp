#include "platform/net/HttpClient.h"

#include <atomic>

#include "platform/net/linux/CurlHttpClient.h"

namespace znet {
namespace {

std::atomic<HttpClient*> g_testClient{nullptr};

}  // namespace

HttpClient& HttpClient::Instance() {
  if (HttpClient* test = g_testClient.load(std::memory_order_acquire)) return *test;
  static CurlHttpClient client;
  return client;
}

void HttpClient::SetInstanceForTesting(HttpClient* client) {
  g_testClient.store(client, std::memory_order_release);
}

}  // namespace znet
