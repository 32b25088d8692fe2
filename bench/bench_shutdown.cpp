// The application's shut-down: an idle one against one with 8 web requests blocked on a loopback
// server that never answers and a pool task that ignores its cancel (target: at most 100 ms more,
// every run). The process end the missed budget asks for is recorded instead of taken.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "foundation/ThreadPool.h"
#include "platform/net/linux/CurlHttpClient.h"
#include "support/LoopbackHttpServer.h"

namespace {

// Each blocked iteration starts this many requests and waits for as many new stalls, so the
// request loop and the stall count must both use this constant.
constexpr int kBlockedRequests = 8;

class SilentDialogs : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

// mkdtemp fills in the X characters of t in place, so the returned path is the folder really made.
// Each benchmark calls this before its first SkinApp, so LOCALAPPDATA is already redirected when
// the application starts.
std::filesystem::path Folder() {
  static const std::filesystem::path dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "zelvo-bench-XXXXXX").string();
    if (mkdtemp(t.data())) setenv("LOCALAPPDATA", t.c_str(), 1);
    return std::filesystem::path(t);
  }();
  return dir;
}

// Returns seconds, the unit SetIterationTime takes. Only Shutdown lies between the two clock
// readings: building the app comes before them, and its destructor runs after the result is
// computed. dialogs and services are declared first, so they outlive the app.
double TimeShutdown(int* exits) {
  SilentDialogs dialogs;
  SkinAppServices services;
  services.dialogs = &dialogs;
  services.mediaOverlay = false;
  services.settingsPath = (Folder() / "settings.json").u16string();
  services.exitProcess = [exits](int) { ++*exits; };
  SkinApp app(services);
  const auto start = std::chrono::steady_clock::now();
  app.Shutdown();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ShutdownIdle(benchmark::State& state) {
  Folder();
  int exits = 0;
  for (auto _ : state) state.SetIterationTime(TimeShutdown(&exits));
  state.counters["exits"] = exits;
}
BENCHMARK(BM_ShutdownIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ShutdownBlocked(benchmark::State& state) {
  Folder();
  setenv("no_proxy", "127.0.0.1", 1);
  ztest::LoopbackHttpServer server;
  if (!server.Start()) {
    state.SkipWithError("no loopback server");
    return;
  }
  ztest::HttpResponse never;
  never.stall = true;
  server.Serve("/never", never);
  znet::CurlHttpClient client;
  // A running total that is not reset between iterations: the waits ask for 8 stalls, then 16,
  // then 24.
  size_t stalls = 0;
  int exits = 0;
  for (auto _ : state) {
    std::vector<std::future<znet::HttpResult>> requests;
    for (int i = 0; i < kBlockedRequests; ++i) {
      requests.push_back(std::async(std::launch::async, [&] {
        znet::HttpRequest r;
        r.url = server.Url("/never");
        return client.Get(r);
      }));
    }
    stalls += kBlockedRequests;
    server.WaitForStalls(stalls);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // The task holds references to this iteration's m, cv and release, so WaitIdle has to return
    // before they go out of scope.
    ThreadPool::Instance().Submit("ignores its cancel", [&] {
      std::unique_lock<std::mutex> l(m);
      cv.wait(l, [&] { return release; });
    });
    state.SetIterationTime(TimeShutdown(&exits));
    {
      // Setting the flag under the mutex keeps the task from missing the wake-up between its test
      // and its wait.
      std::lock_guard<std::mutex> l(m);
      release = true;
    }
    cv.notify_all();
    ThreadPool::Instance().WaitIdle("bench", ThreadPool::kInfinite);
    for (auto& r : requests) r.get();
  }
  state.counters["exits"] = exits;
}
BENCHMARK(BM_ShutdownBlocked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
