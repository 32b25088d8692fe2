#pragma once
// Simulated native DSD devices for tests: filters with interface paths and instance ids, pins with
// crafted data-range replies, an acceptance table for pin creation, busy and access-denied opens,
// and a cyclic ring whose play position advances on zsys::Clock while the pin runs (or stalls).
// Everything the device plays is captured byte for byte.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/NativeDsdDevice.h"

namespace zaudio {

// One row of a pin's acceptance table; unset fields match anything.
struct SimKsAccept {
  std::optional<int32_t> rate = std::nullopt;
  std::optional<uint32_t> interfaceId = std::nullopt;
  std::optional<KsGuid> subFormat = std::nullopt;
  // The pin then runs at this rate instead of the requested one.
  std::optional<int32_t> actualRate = std::nullopt;
};

struct SimKsPinSpec {
  int32_t dataFlow = kKsDataFlowIn;
  bool dataFlowFails = false;
  int32_t communication = kKsCommSink;
  bool communicationFails = false;
  std::vector<uint8_t> dataRanges = BuildKsDataRanges({});
  bool dataRangesFail = false;
  // Pin creation succeeds for a request matching any row; an empty table accepts everything.
  std::vector<SimKsAccept> accept;
  uint32_t createStatus = kKsErrNotSupported;  // status and error of a refused creation
  // The ring: absent for standard streaming only. ringBytes 0 = the requested size.
  bool hasRing = true;
  bool ringWithNotification = true;
  uint32_t ringBytes = 0;
  bool callMemoryBarrier = false;
  bool positionRegister = true;
  uint32_t registerWidth = 64;
  bool presentationPosition = true;
  // SetState to this state fails (kStop never fails).
  std::optional<KsPinState> failState;
};

struct SimKsFilterSpec {
  std::u16string path;
  std::u16string instanceId;
  std::vector<KsInterfaceClass> classes = {KsInterfaceClass::kAudio};
  uint32_t openError = 0;  // 5 access denied, 32 in use, ...
  bool pinCountFails = false;
  std::vector<SimKsPinSpec> pins;
};

// What one created pin instance did; survives the pin.
struct SimKsStream {
  KsPinConnect connect;
  std::vector<KsPinState> states;  // every state set, in order
  std::vector<uint8_t> played;     // bytes the device played from the ring or the stream
  uint64_t ringBytes = 0;
  int drainCalls = 0;  // standard-streaming drains
  bool released = false;
};

class SimKs final : public NativeDsdSystem {
 public:
  SimKs();
  ~SimKs() override;

  void AddFilter(SimKsFilterSpec spec);
  void SetTopologyPaths(const std::u16string& endpointId, std::vector<std::u16string> paths);
  // A stalled device keeps its play position while running.
  void SetStalled(bool stalled);

  // Requests passed to pin creation, accepted or not, in order.
  std::vector<KsPinConnect> CreateAttempts() const;
  std::vector<std::u16string> OpenedPaths() const;
  // The stream of the most recently created pin (nullptr when none was created).
  std::shared_ptr<SimKsStream> LastStream() const;
  // Ring notification waits of all pins so far (writer wake-ups).
  uint64_t Waits() const;
  // Stops capturing played bytes (long runs that only measure).
  void SetCapture(bool on);
  // Brings the live pin's play position up to the clock (captures what was played).
  void Sync();

  std::vector<KsInterfaceEntry> EnumerateInterfaces(KsInterfaceClass cls) override;
  std::vector<std::u16string> TopologyAdapterPaths(const std::u16string& endpointId) override;
  std::unique_ptr<NativeDsdFilter> OpenFilter(const std::u16string& path, uint32_t& error) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace zaudio
