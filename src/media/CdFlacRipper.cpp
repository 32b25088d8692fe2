/*
 * Copies CD audio tracks into FLAC files. StartRip hands a list of jobs to a pool task, RipTracks
 * walks them one after another, and RipTrack reads one track block by block, feeding each block to
 * the writer's MD5 and then to its frames. Each job carries its own target path, which RipTrack
 * may change when the name turns out to be taken. Cancelling works through one shared flag, polled
 * between tracks and between blocks. The naming helpers turn tags into file names for Windows and
 * look for one not yet in use.
 */
#include "media/CdFlacRipper.h"

#include <fmt/format.h>

#include <algorithm>

#include "foundation/Failure.h"
#include "foundation/PoolBuf.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "media/FlacWriter.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr char kTaskName[] = "CdFlacRipper::Rip";
constexpr char16_t kFlacExtension[] = u".flac";
constexpr uint32_t kCdChannels = 2;
constexpr int32_t kCdFrameBytes = 4;
// New names tried when the chosen file appears between naming and creation.
constexpr int kMaxClashRetries = 3;

// Windows reserves these as device names, whatever their case, so a name part equal to one gets an
// underscore: con becomes con_.
constexpr std::u16string_view kReservedNames[] = {
    u"CON",  u"PRN",  u"AUX",  u"NUL",  u"COM1", u"COM2", u"COM3", u"COM4",
    u"COM5", u"COM6", u"COM7", u"COM8", u"COM9", u"LPT1", u"LPT2", u"LPT3",
    u"LPT4", u"LPT5", u"LPT6", u"LPT7", u"LPT8", u"LPT9"};
constexpr std::u16string_view kForbiddenChars = u"<>:\"/\\|?*";

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool IsBlankOrDot(char16_t c) { return c == u' ' || c == u'.'; }

std::u16string TrimBlanksAndDotsAtEnd(std::u16string s) {
  while (!s.empty() && IsBlankOrDot(s.back())) s.pop_back();
  return s;
}

std::u16string Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool Cancelled(const std::atomic<bool>* cancel) {
  return cancel && cancel->load(std::memory_order_acquire);
}

}  // namespace

// Works on a copy and fills only gaps, so tags the job brings win. For track 3 in drive D the
// fallbacks are number 3, title "Track 03" and album "Audio CD (D:)".
TrackTags CdFlacRipper::MakeTrackTags(const TrackJob& job, char16_t drive, int32_t track) {
  TrackTags tags = job.tags;
  if (tags.trackNumber < 1) tags.trackNumber = track;
  if (SharedTextView(tags.title).empty())
    AssignSharedText(tags.title, Wide(fmt::format("Track {:02d}", track)));
  if (SharedTextView(tags.album).empty())
    AssignSharedText(tags.album, u"Audio CD (" + std::u16string(1, drive) + u":)");
  return tags;
}

// Replaces first, then trims, then checks for device names, so the last test sees the trimmed
// text. "AC/DC: Live." becomes "AC_DC_ Live". An empty result stays empty, which lets
// OutputFileName choose a fallback.
std::u16string CdFlacRipper::SanitizeFileNamePart(std::u16string_view text) {
  std::u16string s(text);
  for (auto& c : s)
    if (c < 32 || kForbiddenChars.find(c) != std::u16string_view::npos) c = u'_';
  size_t first = 0;
  while (first < s.size() && IsBlankOrDot(s[first])) ++first;
  s = TrimBlanksAndDotsAtEnd(s.substr(first));
  if (s.empty()) return s;
  for (auto name : kReservedNames)
    if (EqualsIgnoringAsciiCase(s, name)) return s + u"_";
  return s;
}

std::u16string CdFlacRipper::OutputFileName(const TrackJob& job) {
  char16_t drive = 0;
  uint32_t parsed = 0;
  int32_t number = 1;
  // The number in the URL wins over the tag, and 1 is the last resort. Track 3 with artist A and
  // title B gives "03 - A - B.flac"; without a title the artist is left out too and the name is
  // "Track 03.flac".
  if (CdRom::ParseCdAudioUrl(job.url, drive, parsed))
    number = static_cast<int32_t>(parsed);
  else if (job.tags.trackNumber >= 1)
    number = job.tags.trackNumber;
  const std::u16string num = Wide(fmt::format("{:02d}", number));
  const std::u16string title = SanitizeFileNamePart(SharedTextView(job.tags.title));
  const std::u16string artist = SanitizeFileNamePart(SharedTextView(job.tags.artist));
  std::u16string name;
  if (title.empty())
    name = u"Track " + num;
  else if (!artist.empty())
    name = num + u" - " + artist + u" - " + title;
  else
    name = num + u" - " + title;
  // The limit counts UTF-16 units of the name before the extension, which is added afterwards and
  // so is never cut. Shortening can bare a blank or dot at the end, hence the second trim.
  if (name.size() > kMaxFileNameChars) {
    name.resize(kMaxFileNameChars);
    // Never leave half of a surrogate pair at the cut.
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();
    name = TrimBlanksAndDotsAtEnd(std::move(name));
  }
  return name + kFlacExtension;
}

std::u16string CdFlacRipper::UniqueOutputPath(std::u16string_view folder,
                                              std::u16string_view fileName) {
  std::u16string stem(fileName);
  std::u16string extension = kFlacExtension;
  const size_t dot = fileName.rfind(u'.');
  if (dot != std::u16string_view::npos && dot > 0) {
    stem = std::u16string(fileName.substr(0, dot));
    extension = std::u16string(fileName.substr(dot));
  }
  // A path whose status cannot be read counts as free. The answer is only a forecast, since
  // another program may create the file before the writer does; RipTrack handles that clash.
  auto isFree = [](const std::u16string& path) {
    zfs::FileStatus status;
    return !zfs::GetStatus(path, &status) || !status.exists;
  };
  const std::u16string plain = zfs::JoinPath(folder, stem + extension);
  if (isFree(plain)) return plain;
  for (int32_t i = 2; i <= kMaxUniqueSuffix; ++i) {
    std::u16string candidate =
        zfs::JoinPath(folder, stem + Wide(fmt::format(" ({})", i)) + extension);
    if (isFree(candidate)) return candidate;
  }
  // Every name is taken; the writer refuses to replace the file, so the track fails instead.
  return plain;
}

// Returns true only once the file is finished. job.outputPath is updated in place when another
// name is taken, so afterwards it holds the path last tried.
bool CdFlacRipper::RipTrack(TrackJob& job, int32_t trackIndex, int32_t trackCount,
                            const ProgressFn& progress, const std::atomic<bool>* cancel,
                            std::string* error) {
  char16_t drive = 0;
  uint32_t trackNumber = 0;
  if (!CdRom::ParseCdAudioUrl(job.url, drive, trackNumber)) {
    SetError(error, MakeFailure("error.cd.bad_track"));
    return false;
  }
  CdRom::DiscInfo disc;
  std::string text;
  if (!CdRom::ReadToc(drive, disc, &text)) {
    SetError(error, text);
    return false;
  }
  const CdRom::AudioTrack* track = nullptr;
  for (const auto& t : disc.tracks)
    if (t.number == static_cast<int32_t>(trackNumber)) track = &t;
  if (!track) {
    SetError(error, MakeFailure("error.cd.track_not_found"));
    return false;
  }
  text.clear();
  CdRom::DriveHandle handle = CdRom::OpenDrive(drive, &text);
  if (handle == CdRom::kInvalidDriveHandle) {
    SetError(error, text.empty() ? MakeFailure("error.cd.open_drive") : text);
    return false;
  }
  const TrackTags tags = MakeTrackTags(job, drive, static_cast<int32_t>(trackNumber));
  const uint64_t expected = static_cast<uint64_t>(track->length) * CdRom::kFramesPerSector;

  FlacWriter writer;
  bool opened = writer.Open(job.outputPath, CdRom::kCdSampleRate, kCdChannels, expected, &tags);
  // The file appeared after it was named: take the next free name rather than touch it.
  for (int retry = 0; !opened && writer.OpenFoundExisting() && retry < kMaxClashRetries; ++retry) {
    const std::u16string next =
        UniqueOutputPath(zfs::ParentPath(job.outputPath), zfs::LastComponent(job.outputPath));
    // The same path back offers no new name, so the loop ends and the open error is reported. A
    // second clash builds on the changed path: "03 - B (2).flac" is followed by "03 - B (2)
    // (2).flac".
    if (next == job.outputPath) break;
    job.outputPath = next;
    opened = writer.Open(job.outputPath, CdRom::kCdSampleRate, kCdChannels, expected, &tags);
  }
  if (!opened) {
    CdRom::CloseDrive(handle);
    SetError(error, writer.LastError());
    return false;
  }
  // The way out for failures while both the writer and the drive are open. It must not be used
  // once the drive is closed below, which is why a failing Finish does its own cleanup.
  auto fail = [&](const std::string& message) {
    writer.Abort();
    CdRom::CloseDrive(handle);
    SetError(error, message);
    return false;
  };

  PoolBuf sectors(MemCategory::ParseTemp, "CdFlac.sector");
  const std::u16string title(SharedTextView(tags.title));
  const std::string titleUtf8 = title.empty() ? std::string("Track") : WideToUtf8(title);
  int32_t done = 0;
  while (done < track->length) {
    if (Cancelled(cancel)) return fail(MakeFailure("error.cd.rip_cancelled"));
    const int32_t n = std::min(track->length - done, kReadSectors);
    text.clear();
    if (!CdRom::ReadAudioSectors(handle, track->start + done, n, sectors, &text))
      return fail(text.empty() ? MakeFailure("error.cd.read_sectors") : text);
    const auto* samples = reinterpret_cast<const int16_t*>(sectors.data);
    const uint32_t frames = static_cast<uint32_t>(sectors.size / kCdFrameBytes);
    // The MD5 in a FLAC header covers the unencoded samples in order, so it can take the whole
    // block before the block is cut into frames.
    if (!writer.UpdateMd5(samples, frames)) return fail(writer.LastError());
    for (uint32_t at = 0; at < frames; at += kFrameSamples) {
      const uint32_t piece = std::min(kFrameSamples, frames - at);
      if (!writer.WriteFrame(samples + static_cast<size_t>(at) * kCdChannels, piece))
        return fail(writer.LastError());
    }
    done += n;
    if (progress) {
      Progress p;
      p.trackIndex = trackIndex;
      p.trackCount = trackCount;
      p.fraction = static_cast<double>(done) / track->length;
      p.text = MakeFailure("msg.rip_step_progress",
                           {std::to_string(trackIndex + 1), std::to_string(trackCount), titleUtf8,
                            fmt::format("{:.0f}", p.fraction * 100.0)});
      progress(p);
    }
  }
  CdRom::CloseDrive(handle);
  if (!writer.Finish()) {
    const std::string message = writer.LastError();
    writer.Abort();
    SetError(error, message);
    return false;
  }
  return true;
}

int32_t CdFlacRipper::RipTracks(const ProgressFn& progress, const std::atomic<bool>* cancel,
                                std::string* error) {
  if (jobs_.empty()) {
    SetError(error, MakeFailure("error.cd.nothing_to_rip"));
    return 0;
  }
  const int32_t count = static_cast<int32_t>(jobs_.size());
  int32_t ripped = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (Cancelled(cancel)) {
      SetError(error, MakeFailure("error.cd.rip_cancelled"));
      break;
    }
    if (progress) progress(Progress{i, count, 0.0, MakeFailure("msg.rip_step_preparing")});
    std::string trackError;
    // A failed track does not stop the rest. error then holds the latest failure, so it can be set
    // although the returned count is above 0.
    if (RipTrack(jobs_[i], i, count, progress, cancel, &trackError))
      ++ripped;
    else
      SetError(error, trackError.empty() ? MakeFailure("error.cd.rip_failed") : trackError);
  }
  return ripped;
}

bool CdFlacRipper::StartRip(std::vector<TrackJob> jobs, ProgressFn progress,
                            std::shared_ptr<std::atomic<bool>> cancel, DoneFn done) {
  auto ripper = std::make_shared<CdFlacRipper>();
  ripper->jobs_ = std::move(jobs);
  // Both callables below need done, so they share one copy; the ripper is shared as well, which
  // keeps its jobs alive as long as the task. The first callable rips and reports the count and
  // latest error, the second reports 0 tracks and a cancelled rip without touching the drive.
  auto finished = std::make_shared<DoneFn>(std::move(done));
  return ThreadPool::Instance().Submit(
      kTaskName,
      [ripper, progress = std::move(progress), cancel, finished] {
        std::string error;
        const int32_t ripped = ripper->RipTracks(progress, cancel.get(), &error);
        if (*finished) (*finished)(ripped, error);
      },
      [finished] {
        if (*finished) (*finished)(0, MakeFailure("error.cd.rip_cancelled"));
      });
}
