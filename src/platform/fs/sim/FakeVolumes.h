#pragma once
// Table-driven volumes for tests: each rule maps a path prefix to a volume class, a presence
// answer and a probe delay on the process clock. A rule can hang its probes until released, as a
// network share that stops answering does. Counts probes so tests see how many were made.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs/Volumes.h"

namespace zfs {

class FakeVolumes final : public Volumes {
 public:
  struct Rule {
    std::u16string prefix;  // plain text prefix of the path
    bool remote = false;
    bool rotational = false;
    bool cdrom = false;
    int64_t probeDelayMs = 0;  // time a probe takes on the process clock
    bool hang = false;         // probes block until ReleaseHung()
    bool exists = true;
    bool isDirectory = false;
  };

  FakeVolumes() = default;
  ~FakeVolumes() override;

  void AddRule(Rule rule);
  VolumeClass Classify(std::u16string_view path) override;
  bool Probe(std::u16string_view path, AccessProbe& out) override;

  // Lets every hung probe (and later ones) return.
  void ReleaseHung();
  // Probes started so far, and probes running now.
  int ProbeCount() const { return probes_.load(); }
  int ProbesRunning() const { return running_.load(); }
  // Blocks (in real time, bounded) until no probe runs. False on time-out.
  bool WaitNoProbes(int realTimeoutMs = 5000);

 private:
  const Rule* Match(std::u16string_view path) const;

  mutable std::mutex mutex_;  // guards rules_, released_
  std::condition_variable changed_;
  std::vector<Rule> rules_;
  bool released_ = false;
  std::atomic<int> probes_{0};
  std::atomic<int> running_{0};
};

}  // namespace zfs
