/*
 * Answers volume questions from a list of path-prefix rules instead of a real system. Classify and
 * Probe both take the rule Match finds; Probe can also sleep or hang as the rule says. The mutex
 * guards the rules and the release flag, and one condition variable serves both hung probes and
 * those waiting for running_ to reach 0.
 */
#include "platform/fs/sim/FakeVolumes.h"

#include <chrono>

#include "platform/fs/WinError.h"
#include "platform/sys/Clock.h"

namespace zfs {

FakeVolumes::~FakeVolumes() {
  // Released first, since a hung probe could not finish while WaitNoProbes waits for it.
  ReleaseHung();
  WaitNoProbes();
}

void FakeVolumes::AddRule(Rule rule) {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.push_back(std::move(rule));
}

// Callers hold mutex_, as the result points into rules_. The longest prefix wins; among equal
// ones, the rule added first.
const FakeVolumes::Rule* FakeVolumes::Match(std::u16string_view path) const {
  const Rule* best = nullptr;
  for (const Rule& r : rules_)
    if (path.starts_with(r.prefix) && (!best || r.prefix.size() > best->prefix.size())) best = &r;
  return best;
}

VolumeClass FakeVolumes::Classify(std::u16string_view path) {
  std::lock_guard<std::mutex> guard(mutex_);
  VolumeClass vc;
  const Rule* r = Match(path);
  if (!r) return vc;
  vc.known = true;
  vc.remote = r->remote;
  vc.rotational = r->rotational;
  vc.cdrom = r->cdrom;
  vc.key = r->prefix;
  return vc;
}

bool FakeVolumes::Probe(std::u16string_view path, AccessProbe& out) {
  out = AccessProbe();
  ++probes_;
  // Counted before any delay or hang, so WaitNoProbes sees blocked probes too.
  ++running_;
  Rule rule;
  bool matched = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (const Rule* r = Match(path)) {
      // Copied so that the lock is free during the sleep, when AddRule may move the stored rules.
      rule = *r;
      matched = true;
    }
  }
  if (matched && rule.probeDelayMs > 0) zsys::Clock::Instance().SleepForMs(rule.probeDelayMs);
  if (matched && rule.hang) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Once released_ is set, later hanging rules pass straight through.
    changed_.wait(lock, [this] { return released_; });
  }
  if (!matched || !rule.exists) {
    out.winError = kErrorFileNotFound;
  } else {
    out.exists = true;
    out.isDirectory = rule.isDirectory;
  }
  // Notified under the lock: once the count reads 0 the destructor may go on and end the
  // condition variable, so nothing of this probe may touch it after the lock is let go.
  std::lock_guard<std::mutex> guard(mutex_);
  --running_;
  changed_.notify_all();
  return true;
}

void FakeVolumes::ReleaseHung() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

bool FakeVolumes::WaitNoProbes(int realTimeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                           [this] { return running_.load() == 0; });
}

}  // namespace zfs
