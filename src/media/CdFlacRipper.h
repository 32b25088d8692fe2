#pragma once
// Copies audio CD tracks into FLAC files, one per track, reading the sectors straight from the
// drive (CdRom) in pieces of 20 and writing them with FlacWriter. Each track is read once, relying
// on the TOC and the read retries of CdRom::ReadAudioSectors.
//
// RipTracks runs on the calling thread; StartRip runs it as a pool task, reporting progress and
// the result through callbacks on that task and stopping between two reads when the cancel flag is
// set. A file exists only while its track is written or after it succeeded; an existing file of the
// user is never replaced or removed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/TrackTags.h"

class CdFlacRipper {
 public:
  // Sectors per read (47040 bytes, about 0.27 s).
  static constexpr int32_t kReadSectors = 20;
  // Samples per channel of one FLAC frame.
  static constexpr uint32_t kFrameSamples = 4096;
  static constexpr size_t kMaxFileNameChars = 180;
  static constexpr int32_t kMaxUniqueSuffix = 999;

  struct TrackJob {
    std::u16string url;         // the track's cd-audio location
    std::u16string outputPath;  // the FLAC file to create (moved to a free name on a clash)
    TrackTags tags;
  };

  struct Progress {
    int32_t trackIndex = 0;  // 0-based job being ripped
    int32_t trackCount = 0;
    double fraction = 0.0;  // share of the current track done
    std::string text;       // the step, packed with its arguments (foundation/Failure.h)
  };

  using ProgressFn = std::function<void(const Progress&)>;
  // Receives the number of tracks ripped and the last failure ("" when none; foundation/Failure.h).
  using DoneFn = std::function<void(int32_t ripped, const std::string& error)>;

  void AddJob(TrackJob job) { jobs_.push_back(std::move(job)); }
  const std::vector<TrackJob>& Jobs() const { return jobs_; }

  // Rips every job in order; the result is the number of tracks ripped. progress may be empty,
  // cancel and error may be null.
  int32_t RipTracks(const ProgressFn& progress, const std::atomic<bool>* cancel,
                    std::string* error);
  bool RipTrack(TrackJob& job, int32_t trackIndex, int32_t trackCount, const ProgressFn& progress,
                const std::atomic<bool>* cancel, std::string* error);

  // Rips the jobs on a pool task "CdFlacRipper::Rip". progress and done are called on that task;
  // done is called exactly once, also when the pool drops the task unrun (the failure
  // "error.cd.rip_cancelled"). False when the pool refused the task.
  static bool StartRip(std::vector<TrackJob> jobs, ProgressFn progress,
                       std::shared_ptr<std::atomic<bool>> cancel, DoneFn done);

  // The job's tags with the track number, a "Track %02d" title and an "Audio CD (%c:)" album filled
  // in where they are missing.
  static TrackTags MakeTrackTags(const TrackJob& job, char16_t drive, int32_t track);
  // "01 - Artist - Title.flac", "01 - Title.flac" or "Track 01.flac".
  static std::u16string OutputFileName(const TrackJob& job);
  // The folder joined with the name, or with " (2)" ... " (999)" before the extension when taken.
  static std::u16string UniqueOutputPath(std::u16string_view folder, std::u16string_view fileName);
  // Text usable inside a file name on every system the files may travel to.
  static std::u16string SanitizeFileNamePart(std::u16string_view text);

 private:
  std::vector<TrackJob> jobs_;
};
