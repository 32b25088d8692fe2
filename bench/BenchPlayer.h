#pragma once
// The steady state of a playing engine: what it allocates once playback has settled.

#include <chrono>
#include <cstdint>
#include <thread>

#include "AllocationCount.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/MemPool.h"

namespace bench {

struct SteadyAllocations {
  uint64_t news = 0;        // operator new calls
  uint64_t poolAllocs = 0;  // audio buffers taken from the memory pool
};

// Counts the allocations of a started player between 5 s and the last 5 s of its track of
// trackSeconds, then waits until playback has ended.
inline SteadyAllocations PlayCountingSteadyAllocations(Player& player, int trackSeconds,
                                                       std::chrono::microseconds poll) {
  Player::Impl& e = *player.Engine();
  SteadyAllocations counts;
  while (player.Position() < 5.0 && e.running.load()) std::this_thread::sleep_for(poll);
  const uint64_t news0 = g_allocations.load();
  const uint64_t pool0 = MemPool::Instance().CategoryStats(MemCategory::AudioBuf).allocs;
  while (player.Position() < trackSeconds - 5.0 && e.running.load())
    std::this_thread::sleep_for(poll);
  counts.news = g_allocations.load() - news0;
  counts.poolAllocs = MemPool::Instance().CategoryStats(MemCategory::AudioBuf).allocs - pool0;
  while (player.GetState() != 0 || e.running.load()) std::this_thread::sleep_for(poll);
  return counts;
}

}  // namespace bench
