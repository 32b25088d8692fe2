// The sound path's wake-ups: a shared stream through a private PulseAudio server's null sink (the
// server's ALSA plugin, as a desktop plays), written as the playback thread writes PCM (40 ms
// chunks of 48 kHz stereo float into the buffer the output opens, 180 ms through PulseAudio
// ("buffer_ms"), one writer thread that never pauses).
// Counted from the kernel's switch counts of this process's threads (the benchmark's own thread,
// which only sleeps through each window, left out), per second of wall time:
// - "wakes_per_s": voluntary switches of all of them, "writer_wakes_per_s" the writer's,
//   "other_wakes_per_s" the rest (the plugin's thread); target: one wake of the writer a period
//   (about 17 a second in 60 ms periods; its 40 ms chunks make 25 writes); the plugin's thread
//   wakes for each of the server's requests (one a period), for the hand-over of each write and
//   for the timing replies its library asks for now and then;
// - "preempted_per_s": involuntary switches of all of them (a thread taken off its CPU);
// - "writes_per_s": the writes that reached the device (a wrapped client counts them);
// - "underruns": the writer's count over the windows (target: 0).
// Where the server takes less than the stream's rate the writer finds its buffer full and looks
// again every few milliseconds: "writer_wakes_per_s" then counts those looks too.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "output/WasapiAudioOutput.h"
#include "platform/audio/AudioEndpoint.h"
#include "platform/audio/linux/AlsaDeviceEnumerator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * 4;
constexpr auto kWindow = std::chrono::seconds(2);  // counted per iteration
constexpr auto kSettleLook = std::chrono::milliseconds(500);
constexpr auto kSettleLimit = std::chrono::seconds(10);

// A PulseAudio server with one null sink in a folder of its own, reached through PULSE_SERVER
// while it lives.
class PrivateSoundServer {
 public:
  PrivateSoundServer() {
    std::string t = (fs::temp_directory_path() / "zelvo-wakes-XXXXXX").string();
    if (!mkdtemp(t.data())) return;
    root_ = t;
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    const std::string runtime = "XDG_RUNTIME_DIR=" + (root_ / "run").string();
    const std::string home = "HOME=" + root_.string();
    std::vector<std::string> args = {"/usr/bin/pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disallow-exit",
                                     "-L",
                                     "module-native-protocol-unix",
                                     "-L",
                                     "module-null-sink sink_name=zelvo_wakes"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs = {runtime, home, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    const fs::path socket = root_ / "run" / "pulse" / "native";
    for (int i = 0; i < 2000 && pid_ > 0 && !fs::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
  }
  ~PrivateSoundServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  bool Ready() const { return pid_ > 0 && fs::exists(root_ / "run" / "pulse" / "native"); }

 private:
  fs::path root_;
  pid_t pid_ = -1;
};

// A client that counts the writes that reach the wrapped one.
class CountingClient final : public zaudio::AudioClient {
 public:
  CountingClient(std::unique_ptr<zaudio::AudioClient> inner, std::atomic<long>* writes)
      : inner_(std::move(inner)), writes_(writes) {}
  using R = zaudio::Result;
  R GetMixFormat(zaudio::WaveFormat* out) override { return inner_->GetMixFormat(out); }
  R IsFormatSupported(zaudio::ShareMode m, const zaudio::WaveFormat& f) override {
    return inner_->IsFormatSupported(m, f);
  }
  R GetDevicePeriod(int64_t* d, int64_t* m) override { return inner_->GetDevicePeriod(d, m); }
  R Initialize(zaudio::ShareMode m, bool e, int64_t b, int64_t p,
               const zaudio::WaveFormat& f) override {
    return inner_->Initialize(m, e, b, p, f);
  }
  R GetBufferSize(uint32_t* f) override { return inner_->GetBufferSize(f); }
  uint32_t StreamPeriodFrames() const override { return inner_->StreamPeriodFrames(); }
  bool WaitForRoom(int ms) override { return inner_->WaitForRoom(ms); }
  R SetEventHandle() override { return inner_->SetEventHandle(); }
  zaudio::WaitStatus WaitForEvent(int ms) override { return inner_->WaitForEvent(ms); }
  void SignalEvent() override { inner_->SignalEvent(); }
  R GetCurrentPadding(uint32_t* f) override { return inner_->GetCurrentPadding(f); }
  R GetBuffer(uint32_t f, uint8_t** d) override { return inner_->GetBuffer(f, d); }
  R ReleaseBuffer(uint32_t f, uint32_t flags) override {
    if (f != 0) writes_->fetch_add(1);
    return inner_->ReleaseBuffer(f, flags);
  }
  R Start() override { return inner_->Start(); }
  R Stop() override { return inner_->Stop(); }
  std::unique_ptr<zaudio::SessionVolume> GetSessionVolume() override {
    return inner_->GetSessionVolume();
  }
  std::string SoundSystem() const override { return inner_->SoundSystem(); }

 private:
  std::unique_ptr<zaudio::AudioClient> inner_;
  std::atomic<long>* writes_;
};

class CountingEndpoint final : public zaudio::Endpoint {
 public:
  CountingEndpoint(std::shared_ptr<zaudio::Endpoint> inner, std::atomic<long>* writes)
      : inner_(std::move(inner)), writes_(writes) {}
  std::u16string Id() const override { return inner_->Id(); }
  std::u16string FriendlyName() const override { return inner_->FriendlyName(); }
  uint32_t State() const override { return inner_->State(); }
  zaudio::Result ActivateEndpointVolume(std::unique_ptr<zaudio::EndpointVolume>* out) override {
    return inner_->ActivateEndpointVolume(out);
  }
  bool ReadDeviceFormat(zaudio::WaveFormat* out) const override {
    return inner_->ReadDeviceFormat(out);
  }
  std::vector<std::u16string> IdentityPaths() const override { return inner_->IdentityPaths(); }
  zaudio::SoundCard Card() const override { return inner_->Card(); }
  bool HasHardware() const override { return inner_->HasHardware(); }
  zaudio::Result Activate(std::unique_ptr<zaudio::AudioClient>* out) override {
    std::unique_ptr<zaudio::AudioClient> c;
    const zaudio::Result r = inner_->Activate(&c);
    if (zaudio::Failed(r)) return r;
    *out = std::make_unique<CountingClient>(std::move(c), writes_);
    return r;
  }

 private:
  std::shared_ptr<zaudio::Endpoint> inner_;
  std::atomic<long>* writes_;
};

class OneEndpoint final : public zaudio::DeviceEnumerator {
 public:
  explicit OneEndpoint(std::shared_ptr<zaudio::Endpoint> ep) : ep_(std::move(ep)) {}
  std::vector<std::shared_ptr<zaudio::Endpoint>> EnumerateActiveRenderEndpoints() override {
    return {ep_};
  }
  zaudio::Result GetDefaultEndpoint(std::shared_ptr<zaudio::Endpoint>* out) override {
    *out = ep_;
    return zaudio::Result::kOk;
  }
  zaudio::Result GetDevice(const std::u16string& id,
                           std::shared_ptr<zaudio::Endpoint>* out) override {
    if (id != ep_->Id()) return zaudio::Result::kNotFound;
    *out = ep_;
    return zaudio::Result::kOk;
  }
  std::vector<zaudio::DevNode> LocateDevNodeChain(const std::u16string&) override { return {}; }

 private:
  std::shared_ptr<zaudio::Endpoint> ep_;
};

// A thread's switch counts: voluntary (it blocked and was woken) and involuntary (preempted).
struct Switches {
  long voluntary = 0;
  long involuntary = 0;
};

std::map<long, Switches> SwitchesByThread() {
  std::map<long, Switches> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(e.path() / "status");
    Switches s;
    std::string key;
    while (in >> key) {
      if (key == "voluntary_ctxt_switches:") in >> s.voluntary;
      if (key == "nonvoluntary_ctxt_switches:") in >> s.involuntary;
    }
    out[std::stol(e.path().filename().string())] = s;
  }
  return out;
}

void BM_SoundServerWakes(benchmark::State& state) {
  static PrivateSoundServer server;
  if (!server.Ready()) {
    state.SkipWithError("the PulseAudio null sink did not start");
    return;
  }
  zaudio::AlsaPcmDescription d;
  d.id = "pulse";
  d.name = "Sound server";
  d.sharedPcm = "pulse";
  std::atomic<long> writes{0};
  OneEndpoint en(std::make_shared<CountingEndpoint>(zaudio::MakeAlsaEndpoint(d), &writes));
  zaudio::ScopedDeviceEnumerator scoped(en);

  WasapiAudioOutput out;
  out.SetFormatHint(kRate, kChannels);
  out.SetBufferMs(40);  // the playback thread's default
  if (!out.Open()) {
    state.SkipWithError(out.LastError().c_str());
    return;
  }
  std::vector<uint8_t> chunk(static_cast<size_t>(kRate / 25) * kFrameBytes, 0);
  // The writer writes without a pause from before the first count to after the last; each
  // iteration counts a window of it, on the wall clock (the benchmark's own thread only sleeps
  // through the window and is not counted).
  std::atomic<bool> quit{false};
  std::atomic<long> writerTid{0};
  std::thread writer([&] {
    writerTid.store(static_cast<long>(syscall(SYS_gettid)));
    while (!quit.load()) out.Write(chunk.data(), static_cast<int32_t>(chunk.size()));
  });
  const long self = static_cast<long>(syscall(SYS_gettid));
  // Settled first: the buffer full and the server's requests in their rhythm. A null sink that
  // idled before the stream came may take nothing for a second or two after the start (the writer
  // then looks at a full buffer every few milliseconds); the count begins once two looks in a row
  // saw the server take chunks at the stream's pace ("settle_s": how long that took).
  const auto settleStart = std::chrono::steady_clock::now();
  for (int steady = 0;
       steady < 2 && std::chrono::steady_clock::now() - settleStart < kSettleLimit;) {
    const long w = writes.load();
    std::this_thread::sleep_for(kSettleLook);
    const long expected = static_cast<long>(kSettleLook / std::chrono::milliseconds(40));
    steady = writes.load() - w >= expected * 4 / 5 ? steady + 1 : 0;
  }
  state.counters["settle_s"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - settleStart).count();
  const uint32_t underrunsBefore = out.UnderrunCount();
  long allWakes = 0;
  long writerWakes = 0;
  long preemptions = 0;
  long writesCounted = 0;
  double seconds = 0;
  for (auto _ : state) {
    const long w0 = writes.load();
    const std::map<long, Switches> before = SwitchesByThread();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kWindow);
    const std::map<long, Switches> after = SwitchesByThread();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    writesCounted += writes.load() - w0;
    for (const auto& [tid, n] : after) {
      const auto b = before.find(tid);
      if (b == before.end() || tid == self) continue;
      allWakes += n.voluntary - b->second.voluntary;
      preemptions += n.involuntary - b->second.involuntary;
      if (tid == writerTid.load()) writerWakes += n.voluntary - b->second.voluntary;
    }
  }
  const uint32_t underruns = out.UnderrunCount() - underrunsBefore;
  state.counters["buffer_ms"] = out.BufferMs();
  quit.store(true);
  writer.join();
  out.Close();
  const double audio = seconds;
  state.counters["wakes_per_s"] = static_cast<double>(allWakes) / audio;
  state.counters["writer_wakes_per_s"] = static_cast<double>(writerWakes) / audio;
  state.counters["other_wakes_per_s"] = static_cast<double>(allWakes - writerWakes) / audio;
  state.counters["preempted_per_s"] = static_cast<double>(preemptions) / audio;
  state.counters["writes_per_s"] = static_cast<double>(writesCounted) / audio;
  state.counters["underruns"] = static_cast<double>(underruns);
}

BENCHMARK(BM_SoundServerWakes)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
