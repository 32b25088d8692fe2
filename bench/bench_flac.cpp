// FLAC writer throughput on 74 minutes of CD audio, its size overhead against the PCM, and ripping
// speed from the image drive without faults (as a multiple of real time).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "media/CdFlacRipper.h"
#include "media/CdRom.h"
#include "media/FlacWriter.h"
#include "platform/cdrom/sim/ImageDrive.h"

namespace {

namespace fs = std::filesystem;

// 195,804,000 frames, or 783,216,000 bytes. Three iterations add up to 2,349,648,000 bytes, more
// than a 32-bit int holds, so the type has to stay 64-bit.
constexpr int64_t kDiscFrames = 74LL * 60 * 44100;
// 588 stereo frames are one CD sector (44100 / 75), so a piece is 11,760 frames.
constexpr uint32_t kPieceFrames = 20 * 588;  // one ripper read
// A piece does not divide evenly: it is written as frames of 4096, 4096 and 3568 samples.
constexpr uint32_t kFrameSamples = 4096;

// The process id keeps benchmarks running side by side apart. Within one process the path is the
// same each time, so callers remove the folder when they are done.
fs::path ScratchFolder() {
  // A memory-backed folder keeps the disk out of the measurement where there is one.
  const fs::path shm = "/dev/shm";
  fs::path base = fs::is_directory(shm) ? shm : fs::temp_directory_path();
  fs::path dir = base / ("zelvo-bench-flac-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

void BM_FlacWriter74Minutes(benchmark::State& state) {
  std::vector<int16_t> piece(kPieceFrames * 2);
  uint32_t x = 1;
  // Noise from a fixed seed, the same in every run. The upper 16 bits are taken because the low
  // bits of such a generator repeat after short periods.
  for (auto& s : piece) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<int16_t>(x >> 16);
  }
  const fs::path dir = ScratchFolder();
  const fs::path file = dir / "disc.flac";
  double overhead = 0;
  for (auto _ : state) {
    fs::remove(file);
    FlacWriter w;
    if (!w.Open(Utf8ToWide(file.string()), 44100, 2, kDiscFrames, nullptr)) {
      state.SkipWithError(w.LastError().c_str());
      break;
    }
    for (int64_t done = 0; done < kDiscFrames;) {
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kPieceFrames, kDiscFrames - done));
      // The checksum takes the whole piece while the frames below cut it up; both must cover the
      // same samples in the same order.
      w.UpdateMd5(piece.data(), n);
      for (uint32_t at = 0; at < n; at += kFrameSamples)
        w.WriteFrame(piece.data() + at * 2, std::min(kFrameSamples, n - at));
      done += n;
    }
    // The size is read only after Finish, once the file is complete.
    if (!w.Finish()) state.SkipWithError(w.LastError().c_str());
    // The ratio to four bytes per frame, less one: 0.01 means one percent larger than the PCM.
    overhead = static_cast<double>(fs::file_size(file)) / (kDiscFrames * 4.0) - 1.0;
  }
  state.SetBytesProcessed(state.iterations() * kDiscFrames * 4);
  state.counters["overhead_%"] = overhead * 100.0;
  fs::remove_all(dir);
}
BENCHMARK(BM_FlacWriter74Minutes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RipFromImageDrive(benchmark::State& state) {
  constexpr int32_t kTrackSectors = 5 * 60 * 75;  // five minutes
  zcdrom::ImageDriveSystem drives;
  zcdrom::ImageDisc disc;
  disc.toc.firstTrack = disc.toc.lastTrack = 1;
  // The track starts at sector 0 and ends where the lead-out begins, at 22,500.
  disc.toc.entries = {{1, 0, 0}, {zcdrom::kLeadOutTrack, 0, kTrackSectors}};
  drives.Insert(u'D', disc);
  zcdrom::DriveSystem::SetInstance(&drives);
  // Dropped after the simulated drive is installed, so that no table of contents cached earlier is
  // used for it.
  CdRom::DropTocCache();
  const fs::path dir = ScratchFolder();
  for (auto _ : state) {
    fs::remove(dir / "track.flac");
    CdFlacRipper ripper;
    ripper.AddJob({u"cd-audio://D/Track 01", Utf8ToWide((dir / "track.flac").string()), {}});
    std::string error;
    // One job was added, so any result but 1 is a failure.
    if (ripper.RipTracks({}, nullptr, &error) != 1) state.SkipWithError(error.c_str());
  }
  const double audioSeconds = kTrackSectors / 75.0;
  // 300 s of audio per iteration, 900 s over three, divided by the measured time.
  state.counters["x_realtime"] =
      benchmark::Counter(audioSeconds * state.iterations(), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * int64_t{kTrackSectors} * 2352);
  // The drive system is a local, so the global pointer to it has to be cleared before it goes out
  // of scope.
  zcdrom::DriveSystem::SetInstance(nullptr);
  CdRom::DropTocCache();
  fs::remove_all(dir);
}
BENCHMARK(BM_RipFromImageDrive)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
