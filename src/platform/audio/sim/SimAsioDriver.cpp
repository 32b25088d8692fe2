/*
 * Simulates an ASIO driver in memory. Host calls arrive at a Handle, which holds just a pointer to
 * the SimAsioDriver that made it, so the call log, rate, format and captured bytes outlive the
 * handle. A buffer switch takes the same path whether DeliverCallbacks, the thread or Stop drives
 * it: OneCallback lets the host fill one half, then appends that half to played_. It needs created
 * buffers and a started driver. mutex_ is released while host callbacks run, so they may call back
 * into the driver, and callbackMutex_ keeps switches from overlapping.
 */
#include "platform/audio/sim/SimAsioDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "platform/sys/Clock.h"

namespace zaudio {

namespace {

// At and above this rate a DSD driver counts one ASIO sample per bit, below it one per byte.
constexpr double kBitRateFloor = 1'000'000;
// Excludes the terminating zero, so the caller's buffer must hold 124 bytes.
constexpr size_t kErrorMessageMax = 123;
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr uint32_t kClassNotRegistered = 0x80040154;

}  // namespace

// Does not own sim_, which must outlive the handle because even the destructor uses it.
class SimAsioDriver::Handle final : public AsioDriver {
 public:
  explicit Handle(SimAsioDriver* sim) : sim_(sim) {}
  ~Handle() override {
    // Joining first keeps callbacks of the thread from running after "Release" is logged, unless
    // the handle is destroyed on that thread itself.
    sim_->StopThread();
    sim_->Record("Release");
  }

  int32_t Init(void*) override {
    sim_->Record("init");
    return sim_->config_.initResult;
  }
  void GetErrorMessage(char* text) override {
    const std::string& m = sim_->config_.errorMessage;
    const size_t n = std::min(m.size(), kErrorMessageMax);
    std::memcpy(text, m.data(), n);
    text[n] = 0;
  }
  AsioError Start() override {
    sim_->Record("start");
    if (sim_->config_.startFails) return kAseHwMalfunction;
    std::lock_guard<std::mutex> g(sim_->mutex_);
    sim_->started_ = true;
    // An earlier StopThread leaves this flag set, and a new thread would return at its first wait.
    sim_->threadStop_ = false;
    // The joinable test matters on a second Start: assigning over a joinable std::thread
    // terminates the process.
    if (sim_->config_.threaded && !sim_->config_.silent && !sim_->thread_.joinable())
      sim_->thread_ = std::thread([s = sim_] { s->ThreadMain(); });
    return kAseOk;
  }
  AsioError Stop() override {
    sim_->Record("stop");
    // Runs before started_ is cleared, because OneCallback does nothing on a stopped driver, and
    // without mutex_, which OneCallback takes itself.
    if (sim_->config_.callbackDuringStop && sim_->Started()) sim_->OneCallback();
    {
      std::lock_guard<std::mutex> g(sim_->mutex_);
      sim_->started_ = false;
    }
    // Must come after the lock is released: the thread needs mutex_ to see threadStop_, so joining
    // under it would deadlock.
    sim_->StopThread();
    return kAseOk;
  }
  AsioError GetChannels(int32_t* inputs, int32_t* outputs) override {
    if (sim_->config_.getChannelsFails) return kAseNotPresent;
    *inputs = sim_->config_.inputs;
    *outputs = sim_->config_.outputs;
    return kAseOk;
  }
  AsioError GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                          int32_t* granularity) override {
    if (sim_->config_.getBufferSizeFails) return kAseNotPresent;
    *minSize = sim_->config_.minSize;
    *maxSize = sim_->config_.maxSize;
    *preferred = sim_->config_.preferredSize;
    *granularity = sim_->config_.granularity;
    return kAseOk;
  }
  AsioError CanSampleRate(double rate) override {
    return sim_->config_.rates.count(rate) ? kAseOk : kAseNoClock;
  }
  AsioError GetSampleRate(double* rate) override {
    std::lock_guard<std::mutex> g(sim_->mutex_);
    *rate = sim_->config_.reportedRate != 0 ? sim_->config_.reportedRate : sim_->rate_;
    return kAseOk;
  }
  AsioError SetSampleRate(double rate) override {
    sim_->Record(fmt::format("setSampleRate {:.0f}", rate));
    // A refused rate stays in the call log but leaves rate_ as it was.
    if (!sim_->config_.rates.count(rate)) return kAseNoClock;
    std::lock_guard<std::mutex> g(sim_->mutex_);
    sim_->rate_ = rate;
    return kAseOk;
  }
  AsioError GetChannelInfo(AsioChannelInfo* info) override {
    const auto& types = sim_->config_.channelTypes;
    if (info->channel < 0 || info->channel >= sim_->config_.outputs || types.empty())
      return kAseInvalidParameter;
    // With one configured type, channel 1 gives min(1, 0) = 0 and so shares the type of channel 0.
    info->type = types[std::min<size_t>(info->channel, types.size() - 1)];
    info->isActive = 1;
    std::snprintf(info->name, sizeof(info->name), "Out %d", info->channel + 1);
    return kAseOk;
  }
  AsioError CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t size,
                          const AsioCallbacks* callbacks) override {
    sim_->Record(fmt::format("createBuffers {}", size));
    const SimAsioConfig& c = sim_->config_;
    // Refused before any state changes, so earlier buffers and callbacks stay in place.
    if (c.failAllCreateBuffers || c.failCreateSizes.count(size) || count < 1) return kAseNoClock;
    std::lock_guard<std::mutex> g(sim_->mutex_);
    // Tells whether size counts bits or bytes: in DSD format a size of 512 gives 64 bytes per half
    // at 2822400, but 512 bytes at 352800.
    const bool bits = sim_->ioFormat_ == kAsioDsdFormat && sim_->rate_ >= kBitRateFloor;
    const size_t half = static_cast<size_t>(bits ? size / 8 : size);
    // Both halves of a channel share one vector. The host's pointers lead into it and hold until
    // the next CreateBuffers, which also restarts the capture.
    sim_->buffers_.assign(count, std::vector<uint8_t>(half * 2, 0));
    sim_->played_.assign(count, {});
    for (int32_t i = 0; i < count; ++i) {
      infos[i].buffers[0] = sim_->buffers_[i].data();
      infos[i].buffers[1] = sim_->buffers_[i].data() + half;
    }
    sim_->bufferSize_ = size;
    sim_->channels_ = count;
    sim_->callbacks_ = *callbacks;
    sim_->buffersCreated_ = true;
    sim_->nextIndex_ = 0;
    return kAseOk;
  }
  AsioError DisposeBuffers() override {
    sim_->Record("disposeBuffers");
    std::lock_guard<std::mutex> g(sim_->mutex_);
    // Only the flag and the callbacks are reset; buffers_ keeps its memory and played_ can still
    // be read.
    sim_->buffersCreated_ = false;
    sim_->callbacks_ = {};
    return kAseOk;
  }
  AsioError Future(int32_t selector, void* opt) override {
    auto* io = static_cast<AsioIoFormat*>(opt);
    switch (selector) {
      case kAsioSetIoFormat:
        sim_->Record(fmt::format("future SetIoFormat {}", io->formatType));
        if (io->formatType == kAsioDsdFormat && !sim_->config_.dsdFormatSupported)
          return kAseInvalidParameter;
        {
          std::lock_guard<std::mutex> g(sim_->mutex_);
          sim_->ioFormat_ = io->formatType;
        }
        return kAseSuccess;
      case kAsioGetIoFormat: {
        std::lock_guard<std::mutex> g(sim_->mutex_);
        io->formatType = sim_->ioFormat_;
        return kAseSuccess;
      }
      case kAsioCanDoIoFormat:
        // DSD is the one format that can be refused; other format types are accepted.
        return io->formatType != kAsioDsdFormat || sim_->config_.dsdFormatSupported
                   ? kAseSuccess
                   : kAseInvalidParameter;
      default:
        return kAseNotPresent;
    }
  }
  AsioError OutputReady() override {
    return sim_->config_.outputReadySupported ? kAseOk : kAseNotPresent;
  }

 private:
  SimAsioDriver* sim_;
};

SimAsioDriver::SimAsioDriver(SimAsioConfig config) : config_(std::move(config)) {}

SimAsioDriver::~SimAsioDriver() { StopThread(); }

std::unique_ptr<AsioDriver> SimAsioDriver::NewHandle() { return std::make_unique<Handle>(this); }

void SimAsioDriver::Record(std::string call) {
  std::lock_guard<std::mutex> g(mutex_);
  calls_.push_back(std::move(call));
}

bool SimAsioDriver::Started() const {
  std::lock_guard<std::mutex> g(mutex_);
  return started_;
}

std::vector<std::string> SimAsioDriver::Calls() const {
  std::lock_guard<std::mutex> g(mutex_);
  return calls_;
}

std::vector<std::vector<uint8_t>> SimAsioDriver::Played() const {
  std::lock_guard<std::mutex> g(mutex_);
  return played_;
}

int32_t SimAsioDriver::BufferSize() const {
  std::lock_guard<std::mutex> g(mutex_);
  return bufferSize_;
}

double SimAsioDriver::SampleRate() const {
  std::lock_guard<std::mutex> g(mutex_);
  return rate_;
}

int32_t SimAsioDriver::IoFormat() const {
  std::lock_guard<std::mutex> g(mutex_);
  return ioFormat_;
}

void SimAsioDriver::OneCallback() {
  std::lock_guard<std::mutex> cb(callbackMutex_);
  AsioCallbacks callbacks;
  int32_t index;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!buffersCreated_ || !started_) return;
    // Copied under the lock and called without it, since bufferSwitch may call methods that lock
    // mutex_. The index runs 0, 1, 0, 1 from CreateBuffers on.
    callbacks = callbacks_;
    index = nextIndex_;
    nextIndex_ ^= 1;
  }
  if (callbacks.bufferSwitch) callbacks.bufferSwitch(index, 1);
  std::lock_guard<std::mutex> g(mutex_);
  // The host may have disposed the buffers inside the callback; then nothing is captured.
  if (!buffersCreated_) return;
  for (size_t ch = 0; ch < buffers_.size(); ++ch) {
    // With 128 bytes per channel, half is 64 and index 1 captures bytes 64 to 127.
    const size_t half = buffers_[ch].size() / 2;
    const uint8_t* src = buffers_[ch].data() + half * index;
    played_[ch].insert(played_[ch].end(), src, src + half);
  }
}

int SimAsioDriver::DeliverCallbacks(int n) {
  int done = 0;
  for (; done < n; ++done) {
    // Tested before each switch, so a host that stops the driver during the second of five ends
    // the run with 2.
    if (config_.silent || !Started()) break;
    OneCallback();
  }
  return done;
}

int32_t SimAsioDriver::SendMessage(int32_t selector, int32_t value) {
  AsioCallbacks callbacks;
  {
    std::lock_guard<std::mutex> g(mutex_);
    callbacks = callbacks_;
  }
  // After DisposeBuffers the callback table is empty and the answer is 0.
  return callbacks.asioMessage ? callbacks.asioMessage(selector, value, nullptr, nullptr) : 0;
}

// Leaves rate_ alone: the host is told the new rate, while GetSampleRate keeps its own answer.
void SimAsioDriver::NotifyRateChange(double rate) {
  AsioCallbacks callbacks;
  {
    std::lock_guard<std::mutex> g(mutex_);
    callbacks = callbacks_;
  }
  if (callbacks.sampleRateDidChange) callbacks.sampleRateDidChange(rate);
}

void SimAsioDriver::ThreadMain() {
  zsys::Clock& clock = zsys::Clock::Instance();
  for (;;) {
    {
      std::unique_lock<std::mutex> l(mutex_);
      // Worked out afresh each round, so a new rate or size applies from the next wait. 512 frames
      // at 44100 give 11609977 ns.
      const double rate = rate_ > 0 ? rate_ : 44100;
      const int64_t period =
          static_cast<int64_t>(std::max(bufferSize_, 1) * static_cast<double>(kNsPerSecond) / rate);
      clock.WaitUntilNs(wake_, l, clock.NowNs() + std::max<int64_t>(period, 1),
                        [&] { return threadStop_; });
      if (threadStop_) return;
    }
    // Called without mutex_, which OneCallback locks itself.
    OneCallback();
  }
}

void SimAsioDriver::StopThread() {
  {
    // Setting the flag under the mutex keeps the thread from missing it between its test and its
    // sleep.
    std::lock_guard<std::mutex> g(mutex_);
    threadStop_ = true;
  }
  wake_.notify_all();
  // A thread cannot join itself, so a stop from inside a callback just leaves the flag for
  // ThreadMain to see at its next wait.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// sim is not owned and must outlive its use through the registry.
void SimAsioRegistry::Add(AsioDriverEntry entry, SimAsioDriver* sim) {
  std::lock_guard<std::mutex> g(mutex_);
  entries_.emplace_back(std::move(entry), sim);
}

std::vector<AsioDriverEntry> SimAsioRegistry::Enumerate() {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<AsioDriverEntry> out;
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

std::unique_ptr<AsioDriver> SimAsioRegistry::Create(const KsGuid& clsid, uint32_t& hr) {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& e : entries_) {
    if (!(e.first.clsid == clsid)) continue;
    // The first entry with the class id decides: a null driver ends the search as not registered,
    // even if a later entry has the same id.
    if (!e.second) break;
    hr = 0;
    return e.second->NewHandle();
  }
  hr = kClassNotRegistered;
  return nullptr;
}

}  // namespace zaudio
