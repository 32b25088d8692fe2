/*
 * Measures files in parallel, then computes the album gains from the successful results, and can
 * pass the results of untagged files on to the cache.
 */
#include "engine/ReplayGainScan.h"

#include <algorithm>
#include <atomic>

#include "engine/ReplayGainAnalysis.h"
#include "engine/ReplayGainCache.h"
#include "foundation/ThreadPool.h"

std::vector<ReplayGainScanResult> ScanReplayGain(const std::vector<std::u16string>& paths) {
  std::vector<ReplayGainScanResult> results(paths.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // Each worker draws its next index from the shared counter, so no two write the same result
    // and a long file does not hold up the others.
    for (size_t i = next++; i < paths.size(); i = next++) {
      ReplayGainScanResult& r = results[i];
      r.path = paths[i];
      ReplayGainValues tags;
      r.ok = ReplayGain::AnalyzeFile(r.path, r.values, &r.error, &tags, &r.blocks);
      r.tagged = tags.hasTrackGain || tags.hasAlbumGain;
    }
  };
  ThreadPool& pool = ThreadPool::Instance();
  const auto workers = static_cast<uint32_t>(std::min<size_t>(paths.size(), pool.WorkerCount()));
  if (workers > 0) pool.ParallelFor(workers, "ReplayGain.Scan", work);

  std::vector<ReplayGainValues> measured;
  std::vector<std::vector<double>> blocks;
  for (const ReplayGainScanResult& r : results) {
    // Failed files are left out of both lists, which keeps them parallel; the loop below skips the
    // same ones, so its running index finds each file's values again.
    if (!r.ok) continue;
    measured.push_back(r.values);
    blocks.push_back(r.blocks);
  }
  ReplayGain::ComputeAlbumGains(measured, blocks);
  size_t at = 0;
  for (ReplayGainScanResult& r : results)
    if (r.ok) r.values = measured[at++];
  return results;
}

bool CacheUntaggedResults(const std::vector<ReplayGainScanResult>& results, ReplayGainCache& cache,
                          int* stored) {
  int count = 0;
  for (const ReplayGainScanResult& r : results) {
    if (!r.ok || r.tagged) continue;
    cache.Store(r.path, r.values);
    ++count;
  }
  if (stored) *stored = count;
  // With nothing stored the cache file is not rewritten.
  return count == 0 || cache.Flush();
}
