/*
 * Plays the part of native DSD hardware, from scripted filters to captured output. A caller finds
 * a filter by interface class, opens it by path and has it create a pin, which must pass the
 * spec's acceptance table; the pin then maps a ring or takes streamed writes. No thread moves the
 * play position: it is worked out from the clock when a call needs it, and the ring bytes passed
 * on the way are copied to the stream record. Filters and pins share one state block with SimKs,
 * which logs requests and leads to the live pin.
 */
#include "platform/audio/sim/SimKs.h"

#include <algorithm>
#include <atomic>

#include "platform/sys/Clock.h"

namespace zaudio {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

// A row that sets just a rate of 176400 accepts that rate with any interface and subformat.
// actualRate plays no part in the match.
bool Matches(const SimKsAccept& row, const KsPinConnect& c) {
  if (row.rate && *row.rate != c.rate) return false;
  if (row.interfaceId && *row.interfaceId != c.interfaceId) return false;
  if (row.subFormat && !(*row.subFormat == c.subFormat)) return false;
  return true;
}

}  // namespace

class SimKsPin;

struct SimKs::Shared {
  std::mutex mutex;  // guards every field below
  std::vector<SimKsFilterSpec> filters;
  std::vector<std::pair<std::u16string, std::vector<std::u16string>>> topology;
  std::vector<KsPinConnect> attempts;
  std::vector<std::u16string> opened;
  std::shared_ptr<SimKsStream> lastStream;
  // Not owned. The pin clears it in its destructor under this mutex, so a pointer read under the
  // lock refers to a living pin.
  SimKsPin* livePin = nullptr;
  // These three are atomic because pins use them without the shared mutex. Taking it inside
  // AdvanceLocked would reverse the lock order of SimKs::Sync and could deadlock.
  std::atomic<bool> stalled{false};
  std::atomic<uint64_t> waits{0};
  std::atomic<bool> capture{true};
};

// A created pin instance. Its play position moves on the clock while it runs.
class SimKsPin final : public NativeDsdPin {
 public:
  SimKsPin(std::shared_ptr<SimKs::Shared> shared, SimKsPinSpec spec, const KsPinConnect& connect,
           int32_t actualRate)
      : shared_(std::move(shared)), spec_(std::move(spec)), actualRate_(actualRate) {
    stream_ = std::make_shared<SimKsStream>();
    stream_->connect = connect;
    // A negative rate or alignment counts as 0, which keeps the position still; frameBytes_ is at
    // least 1 because it serves as a divisor.
    bytesPerSecond_ =
        static_cast<int64_t>(std::max(connect.rate, 0)) * std::max(connect.blockAlign, 0);
    frameBytes_ = std::max(connect.blockAlign, 1);
    segStartNs_ = zsys::Clock::Instance().NowNs();
  }

  ~SimKsPin() override {
    {
      std::lock_guard<std::mutex> g(shared_->mutex);
      // A newer pin may have taken this place, and its pointer must stay. After this block Sync
      // can no longer reach this pin. The two mutexes are taken one after the other, not nested.
      if (shared_->livePin == this) shared_->livePin = nullptr;
    }
    std::lock_guard<std::mutex> g(mutex_);
    // Captures what played since the last call before the record is marked released.
    AdvanceLocked();
    running_ = false;
    stream_->released = true;
  }

  std::shared_ptr<SimKsStream> Stream() const { return stream_; }

  void Sync() {
    std::lock_guard<std::mutex> g(mutex_);
    AdvanceLocked();
  }

  int32_t ActualRate() const override { return actualRate_; }

  bool SetState(KsPinState state, uint32_t& error) override {
    std::lock_guard<std::mutex> g(mutex_);
    // Time up to now belongs to the old state, so it is accounted for before running_ changes. A
    // scripted failure below leaves the old state in force and out of the state list.
    AdvanceLocked();
    if (state != KsPinState::kStop && spec_.failState && *spec_.failState == state) {
      error = kKsErrGenFailure;
      return false;
    }
    stream_->states.push_back(state);
    running_ = state == KsPinState::kRun;
    // Starts a new segment at the present position; no state, kStop included, sets pos_ back to 0.
    segBase_ = pos_;
    segStartNs_ = zsys::Clock::Instance().NowNs();
    error = 0;
    return true;
  }

  bool MapRing(uint32_t requestedBytes, bool withNotification, KsRingBuffer& ring,
               uint32_t& error) override {
    std::lock_guard<std::mutex> g(mutex_);
    if (!spec_.hasRing || (withNotification && !spec_.ringWithNotification)) {
      error = kKsErrNotSupported;
      return false;
    }
    // The address handed out points into ring_, so it holds until the next MapRing or the end of
    // the pin.
    ring_.assign(spec_.ringBytes ? spec_.ringBytes : requestedBytes, 0);
    stream_->ringBytes = ring_.size();
    ring.address = ring_.data();
    ring.size = static_cast<uint32_t>(ring_.size());
    ring.callMemoryBarrier = spec_.callMemoryBarrier;
    error = 0;
    return true;
  }

  bool RegisterNotification(uint32_t& error) override {
    error = spec_.ringWithNotification ? 0 : kKsErrNotSupported;
    return spec_.ringWithNotification;
  }

  void WaitNotification(int ms) override {
    // No notification ends the wait early: it sleeps for ms on the clock, without mutex_, so
    // position reads on other threads can go on.
    shared_->waits.fetch_add(1);
    zsys::Clock::Instance().SleepForMs(ms);
  }

  bool PositionRegister(uint32_t& widthBits) override {
    widthBits = spec_.registerWidth;
    // The register is offered only once a ring is mapped.
    return spec_.positionRegister && !ring_.empty();
  }

  uint64_t ReadPositionRegister() override {
    std::lock_guard<std::mutex> g(mutex_);
    AdvanceLocked();
    // A narrow register wraps: at width 32, position 4294967304 reads as 8. Width 64 needs its own
    // branch, since shifting a 64-bit value by 64 is undefined.
    return spec_.registerWidth >= 64 ? pos_ : (pos_ & ((uint64_t{1} << spec_.registerWidth) - 1));
  }

  bool ReadPresentationPosition(uint64_t& blocks) override {
    if (!spec_.presentationPosition) return false;
    std::lock_guard<std::mutex> g(mutex_);
    AdvanceLocked();
    blocks = pos_ / static_cast<uint64_t>(frameBytes_);
    return true;
  }

  bool ReadAudioPosition(uint64_t& playOffset) override {
    std::lock_guard<std::mutex> g(mutex_);
    AdvanceLocked();
    playOffset = pos_;
    return true;
  }

  bool WriteStream(const uint8_t* data, uint32_t bytes, const std::atomic<bool>&,
                   uint32_t& error) override {
    std::lock_guard<std::mutex> g(mutex_);
    // Streamed data is taken only in kRun and goes straight to the record; pos_ is left to the
    // clock.
    if (!running_) {
      error = kKsErrGenFailure;
      return false;
    }
    stream_->played.insert(stream_->played.end(), data, data + bytes);
    error = 0;
    return true;
  }

  // Streamed bytes count as played when written.
  void DrainStream(const std::atomic<bool>&) override {
    std::lock_guard<std::mutex> g(mutex_);
    ++stream_->drainCalls;
  }

 private:
  // Moves the play position to the clock, capturing what passes it. mutex_ held.
  void AdvanceLocked() {
    const int64_t now = zsys::Clock::Instance().NowNs();
    // Time spent stopped or stalled must not count, so the segment start moves along to now and
    // play resumes from the same position.
    if (!running_ || shared_->stalled.load() || bytesPerSecond_ <= 0) {
      segBase_ = pos_;
      segStartNs_ = now;
      return;
    }
    const __int128 elapsed = now - segStartNs_;
    // Computed from the segment start, not added up call by call, so rounding does not build up.
    // The product is 128 bits wide because at 1411200 bytes per second 64 bits would overflow
    // after about 1.8 hours.
    uint64_t target = segBase_ + static_cast<uint64_t>(elapsed * bytesPerSecond_ / kNsPerSecond);
    // Only whole frames pass: from position 0, 1 ms at 1411200 bytes per second gives 1411, cut to
    // 1408 for 8-byte frames.
    target -= target % static_cast<uint64_t>(frameBytes_);
    if (target <= pos_) return;
    // With no ring mapped there is nothing to copy, and size would be a zero divisor below.
    if (!ring_.empty() && shared_->capture.load()) {
      const uint64_t size = ring_.size();
      uint64_t p = pos_;
      while (p < target) {
        const uint64_t off = p % size;
        // Splits the copy where the ring wraps: in a 4096-byte ring, going from 4000 to 4200
        // copies 96 bytes at offset 4000, then 104 at offset 0.
        const uint64_t n = std::min(size - off, target - p);
        stream_->played.insert(stream_->played.end(), ring_.begin() + off, ring_.begin() + off + n);
        p += n;
      }
    }
    pos_ = target;
  }

  std::shared_ptr<SimKs::Shared> shared_;
  SimKsPinSpec spec_;
  int32_t actualRate_ = 0;
  std::shared_ptr<SimKsStream> stream_;
  int64_t bytesPerSecond_ = 0;
  int32_t frameBytes_ = 1;
  std::mutex mutex_;  // guards everything below and stream_'s contents
  std::vector<uint8_t> ring_;
  bool running_ = false;
  uint64_t pos_ = 0;
  uint64_t segBase_ = 0;
  int64_t segStartNs_ = 0;
};

namespace {

class SimKsFilter final : public NativeDsdFilter {
 public:
  SimKsFilter(std::shared_ptr<SimKs::Shared> shared, SimKsFilterSpec spec)
      : shared_(std::move(shared)), spec_(std::move(spec)) {}

  bool PinCount(uint32_t& count, uint32_t& error) override {
    if (spec_.pinCountFails) {
      error = kKsErrGenFailure;
      return false;
    }
    count = static_cast<uint32_t>(spec_.pins.size());
    return true;
  }

  bool PinDataFlow(uint32_t pin, int32_t& flow, uint32_t& error) override {
    const SimKsPinSpec* p = Pin(pin, error);
    if (!p || p->dataFlowFails) return Fail(error);
    flow = p->dataFlow;
    return true;
  }

  bool PinCommunication(uint32_t pin, int32_t& comm, uint32_t& error) override {
    const SimKsPinSpec* p = Pin(pin, error);
    if (!p || p->communicationFails) return Fail(error);
    comm = p->communication;
    return true;
  }

  bool PinDataRanges(uint32_t pin, std::vector<uint8_t>& reply, uint32_t& error) override {
    const SimKsPinSpec* p = Pin(pin, error);
    if (!p || p->dataRangesFail) return Fail(error);
    reply = p->dataRanges;
    return true;
  }

  std::unique_ptr<NativeDsdPin> CreatePin(const KsPinConnect& connect, uint32_t& status,
                                          uint32_t& error) override {
    const SimKsPinSpec* p = Pin(connect.pinId, error);
    {
      std::lock_guard<std::mutex> g(shared_->mutex);
      shared_->attempts.push_back(connect);
    }
    if (!p) {
      status = error = kKsErrInvalidParameter;
      return nullptr;
    }
    bool ok = p->accept.empty();
    int32_t actualRate = 0;
    for (const SimKsAccept& row : p->accept) {
      // The first matching row decides, so the actualRate of later matches has no effect. The
      // value stays 0 when that row gives none or the table is empty.
      if (ok || !Matches(row, connect)) continue;
      ok = true;
      actualRate = row.actualRate.value_or(0);
    }
    if (!ok) {
      status = error = p->createStatus;
      return nullptr;
    }
    auto pin = std::make_unique<SimKsPin>(shared_, *p, connect, actualRate);
    {
      std::lock_guard<std::mutex> g(shared_->mutex);
      shared_->lastStream = pin->Stream();
      shared_->livePin = pin.get();
    }
    status = error = 0;
    return pin;
  }

 private:
  const SimKsPinSpec* Pin(uint32_t pin, uint32_t& error) const {
    if (pin >= spec_.pins.size()) {
      error = kKsErrInvalidParameter;
      return nullptr;
    }
    return &spec_.pins[pin];
  }
  static bool Fail(uint32_t& error) {
    // Keeps a code already there, such as the invalid parameter from Pin, and otherwise reports a
    // general failure.
    if (error == 0) error = kKsErrGenFailure;
    return false;
  }

  std::shared_ptr<SimKs::Shared> shared_;
  SimKsFilterSpec spec_;
};

}  // namespace

// Filters and pins hold this block too, so they may outlive the SimKs that made them.
SimKs::SimKs() : shared_(std::make_shared<Shared>()) {}
SimKs::~SimKs() = default;

void SimKs::AddFilter(SimKsFilterSpec spec) {
  std::lock_guard<std::mutex> g(shared_->mutex);
  shared_->filters.push_back(std::move(spec));
}

void SimKs::SetTopologyPaths(const std::u16string& endpointId, std::vector<std::u16string> paths) {
  std::lock_guard<std::mutex> g(shared_->mutex);
  shared_->topology.emplace_back(endpointId, std::move(paths));
}

void SimKs::SetStalled(bool stalled) {
  // Syncing first settles the time so far under the old setting: on stalling, what has played is
  // counted; on resuming, the stalled time is dropped. The other order would mix the two.
  Sync();
  shared_->stalled.store(stalled);
}

uint64_t SimKs::Waits() const { return shared_->waits.load(); }

void SimKs::SetCapture(bool on) { shared_->capture.store(on); }

std::vector<KsPinConnect> SimKs::CreateAttempts() const {
  std::lock_guard<std::mutex> g(shared_->mutex);
  return shared_->attempts;
}

std::vector<std::u16string> SimKs::OpenedPaths() const {
  std::lock_guard<std::mutex> g(shared_->mutex);
  return shared_->opened;
}

std::shared_ptr<SimKsStream> SimKs::LastStream() const {
  std::lock_guard<std::mutex> g(shared_->mutex);
  // The record lags behind the clock until the pin next advances; call Sync first to see what has
  // played up to now.
  return shared_->lastStream;
}

void SimKs::Sync() {
  std::lock_guard<std::mutex> g(shared_->mutex);
  // The held shared mutex keeps the pin alive here, because its destructor must take it first.
  // Lock order is shared mutex, then pin mutex.
  if (shared_->livePin) shared_->livePin->Sync();
}

std::vector<KsInterfaceEntry> SimKs::EnumerateInterfaces(KsInterfaceClass cls) {
  std::lock_guard<std::mutex> g(shared_->mutex);
  std::vector<KsInterfaceEntry> out;
  for (const SimKsFilterSpec& f : shared_->filters) {
    // Filters scripted to fail on opening are listed as well, so a caller meets that error in
    // OpenFilter.
    if (std::find(f.classes.begin(), f.classes.end(), cls) != f.classes.end())
      out.push_back({f.path, f.instanceId});
  }
  return out;
}

std::vector<std::u16string> SimKs::TopologyAdapterPaths(const std::u16string& endpointId) {
  std::lock_guard<std::mutex> g(shared_->mutex);
  for (const auto& [id, paths] : shared_->topology)
    if (id == endpointId) return paths;
  return {};
}

std::unique_ptr<NativeDsdFilter> SimKs::OpenFilter(const std::u16string& path, uint32_t& error) {
  std::lock_guard<std::mutex> g(shared_->mutex);
  for (const SimKsFilterSpec& f : shared_->filters) {
    if (f.path != path) continue;
    // A refused open returns before the path is logged, so OpenedPaths holds successful opens
    // only.
    if (f.openError != 0) {
      error = f.openError;
      return nullptr;
    }
    shared_->opened.push_back(path);
    error = 0;
    return std::make_unique<SimKsFilter>(shared_, f);
  }
  error = kKsErrFileNotFound;
  return nullptr;
}

}  // namespace zaudio
