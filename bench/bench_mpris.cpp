// The media overlay on the session bus: a Metadata property read against a bare Peer.Ping to the
// same process, in the same run (target: at most 1.5x). Needs a session bus (dbus-run-session).

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <benchmark/benchmark.h>
#include <sdbus-c++/sdbus-c++.h>

#include "app/shell/SmtcController.h"

namespace {

class NullTarget : public MessageTarget {
 public:
  void Post(uint32_t, uint64_t, int64_t) override {}
};

// The player with a track shown, answered by a thread that plays the UI loop's part.
class Player {
 public:
  Player() {
    ok_ = controller_.Attach(MessageTargetRef(target_));
    controller_.SetDisplay(u"A title", u"An artist", u"An album", {}, false);
    controller_.SetPlaybackStatus(1);
    controller_.SetTimeline(12, 240);
    loop_ = std::thread([this] {
      while (!stop_) {
        pollfd p{controller_.PollFd(), controller_.PollEvents(), 0};
        ::poll(&p, 1, 20);
        controller_.ProcessPending();
      }
    });
  }
  ~Player() {
    stop_ = true;
    loop_.join();
  }
  bool ok() const { return ok_; }

 private:
  std::shared_ptr<MessageTarget> target_ = std::make_shared<NullTarget>();
  SmtcController controller_;
  std::atomic<bool> stop_{false};
  bool ok_ = false;
  std::thread loop_;
};

template <bool kMetadata>
void BM_BusRoundTrip(benchmark::State& state) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    state.SkipWithError("no session bus");
    return;
  }
  Player player;
  if (!player.ok()) {
    state.SkipWithError("the bus name is taken");
    return;
  }
  auto client = sdbus::createSessionBusConnection();
  auto proxy = sdbus::createProxy(*client, "org.mpris.MediaPlayer2.zelvo", "/org/mpris/MediaPlayer2");
  proxy->finishRegistration();
  for (auto _ : state) {
    if constexpr (kMetadata) {
      benchmark::DoNotOptimize(proxy->getProperty("Metadata").onInterface("org.mpris.MediaPlayer2.Player"));
    } else {
      proxy->callMethod("Ping").onInterface("org.freedesktop.DBus.Peer");
    }
  }
}

void BM_MetadataRead(benchmark::State& state) { BM_BusRoundTrip<true>(state); }
void BM_PeerPing(benchmark::State& state) { BM_BusRoundTrip<false>(state); }
BENCHMARK(BM_PeerPing)->UseRealTime();
BENCHMARK(BM_MetadataRead)->UseRealTime();

}  // namespace
