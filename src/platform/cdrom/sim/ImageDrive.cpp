/*
 * Simulates CD drives in memory: a disc is a table of contents plus sector bytes from an image
 * file or generated PCM, and faults, short transfers, busy opens, latency and ejects can be set
 * per letter. The system maps letters to shared State objects, and each ImageDrive refers to one
 * of them, so a disc change is seen by drives that are already open. mutex_ guards the map and
 * State::mutex one drive; Find releases the first before its callers take the second. A read
 * sleeps for the latency, applies due ejects, checks the range, then looks for faults and only
 * then fills the buffer. LoadDescription parses a whole text file before it changes any drive.
 */
#include "platform/cdrom/sim/ImageDrive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/fs/WinError.h"
#include "platform/sys/Clock.h"

namespace zcdrom {

namespace {

// 588 frames of 4 bytes make the 2352 bytes of kSectorBytes; FillSectors relies on the two
// agreeing.
constexpr int32_t kFramesPerSector = 588;
constexpr uint8_t kReadCdOpcode = 0xBE;
// Expected-sector-type field of READ CD byte 1 and its CD-DA value.
constexpr uint8_t kSectorTypeMask = 0x1C;
// Already in its place within byte 1, so the masked byte is compared with it without shifting.
constexpr uint8_t kSectorTypeCdda = 0x04;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kSenseMediumError = 0x03;
constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kSenseNotReady = 0x02;
constexpr char16_t kDefaultLetter = u'D';
// Bounds of a description's values: the last address a disc can hold (99:59:74 less the 150
// sectors of lead-in), the track numbers of a TOC, and a latency far above any drive's but short
// of a stall.
constexpr int64_t kMaxDiscLba = (99 * 60 + 59) * 75 + 74 - 150;
constexpr int64_t kMinTrack = 1;
constexpr int64_t kMaxTrack = 99;
constexpr int64_t kMaxLatencyMs = 10'000;
constexpr int64_t kNsPerMs = 1'000'000;

// Most significant byte first: 00 01 2C gives 300. At most 4 bytes fit the result.
uint32_t ReadBe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// Everything about one drive, held jointly by the system and its open ImageDrives, so it lives as
// long as the last of them. Methods here expect the caller to hold mutex, except Latency, which
// locks it itself and would deadlock if called with it held.
struct ImageDriveSystem::State {
  struct Fault {
    uint32_t methods = 0;
    uint32_t error = 0;
    int32_t remaining = 0;  // reads it still fails; 0 for a lasting fault
  };

  std::mutex mutex;  // guards every field below
  bool hasDisc = false;
  ImageDisc disc;
  // -1 when the disc has no sector file or it could not be opened; reads then get generated
  // samples.
  int sectorFd = -1;
  bool changed = false;
  // Keyed by LBA, so a second fault at the same address replaces the first. The ordering is what
  // lets FirstFault start at the beginning of a read.
  std::map<int32_t, Fault> faults;
  std::map<int32_t, uint32_t> shorts;  // lba -> methods
  // Below 0 for no counted eject, 0 to eject before the next read, above 0 for the successful
  // reads still allowed.
  int64_t ejectAfterReads = -1;
  int64_t ejectAtNs = -1;
  // Calls of Open that are still to be refused with kErrorBusy.
  int32_t busyOpens = 0;
  int64_t latencyNs = 0;
  Counters counters;
  // Grows with every logged read until ResetCounters clears it.
  std::vector<ReadRequest> requests;
  // Raised by Open and lowered by the ImageDrive destructor.
  int32_t openDrives = 0;

  ~State() { CloseFile(); }

  void CloseFile() {
    if (sectorFd >= 0) ::close(sectorFd);
    sectorFd = -1;
  }

  // Raises the change flag only if a disc was really present. Both pending ejects are cancelled,
  // while faults, short transfers, busy opens and latency stay in force for the next disc.
  void EjectLocked() {
    if (hasDisc) changed = true;
    hasDisc = false;
    disc = ImageDisc{};
    CloseFile();
    ejectAfterReads = -1;
    ejectAtNs = -1;
  }

  // Applies a timed eject; called before every device request.
  void CheckTimedEjectLocked() {
    if (ejectAtNs >= 0 && zsys::Clock::Instance().NowNs() >= ejectAtNs) EjectLocked();
  }

  // Applies a counted eject before a read; false when the disc is gone.
  bool BeginReadLocked() {
    CheckTimedEjectLocked();
    // With a count of 2, two successful reads bring it to 0 and the third read finds 0, loses the
    // disc and fails.
    if (ejectAfterReads == 0) EjectLocked();
    return hasDisc;
  }

  // Called only by reads that delivered data, so failed ones do not use up the count.
  void EndReadLocked() {
    if (ejectAfterReads > 0) --ejectAfterReads;
  }

  // The lead-out is the last TOC entry. An empty TOC gives 0, which puts every read out of range.
  int32_t LeadOut() const { return disc.toc.entries.empty() ? 0 : disc.toc.entries.back().lba; }

  // First faulty LBA of [lba, lba + count) for a method, or -1.
  // A passing fault is used up by the read it fails.
  int32_t FirstFault(int32_t lba, int32_t count, uint32_t method, uint32_t& error) {
    // Starts at the first fault at or after lba and passes over those set for other methods. A
    // read of 10 sectors from 100 meets a fault at 105 but not one at 110.
    for (auto it = faults.lower_bound(lba); it != faults.end() && it->first < lba + count; ++it) {
      if (it->second.methods & method) {
        error = it->second.error;
        // Copied out first, because erasing the entry invalidates the iterator. A fault with
        // remaining 2 fails two reads and is gone for the third; a lasting one has 0 and is never
        // counted down.
        const int32_t at = it->first;
        if (it->second.remaining > 0 && --it->second.remaining == 0) faults.erase(it);
        return at;
      }
    }
    return -1;
  }

  void Log(uint32_t method, int32_t lba, int32_t sectors, bool ok) {
    requests.push_back(ReadRequest{method, lba, sectors, ok});
  }

  // Same search as FirstFault, but an entry is not used up and keeps shortening reads.
  int32_t FirstShort(int32_t lba, int32_t count, uint32_t method) const {
    for (auto it = shorts.lower_bound(lba); it != shorts.end() && it->first < lba + count; ++it)
      if (it->second & method) return it->first;
    return -1;
  }

  // Sector bytes from the image file, generated PCM where the file has none.
  void FillSectors(int32_t lba, int32_t count, uint8_t* out) const {
    const size_t total = static_cast<size_t>(count) * kSectorBytes;
    size_t got = 0;
    if (sectorFd >= 0) {
      const off_t offset = static_cast<off_t>(lba) * kSectorBytes;
      while (got < total) {
        // pread may return less than asked, hence the loop. End of file or an error ends it, and
        // the rest is generated.
        const ssize_t n = ::pread(sectorFd, out + got, total - got, offset + got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
    }
    // Generate whole frames from the first byte the file did not cover.
    const int64_t firstFrame = static_cast<int64_t>(lba) * kFramesPerSector;
    // Rounds down to a whole frame: if the file gave 10 bytes, generation starts at frame 2 and
    // overwrites bytes 8 and 9, so no sample mixes both sources.
    for (size_t frame = got / 4; frame < total / 4; ++frame) {
      for (int ch = 0; ch < 2; ++ch) {
        // Taken as unsigned so that splitting it into bytes, low byte first, does not involve the
        // sign.
        const uint16_t v =
            static_cast<uint16_t>(GeneratedSample(firstFrame + static_cast<int64_t>(frame), ch));
        out[frame * 4 + ch * 2] = static_cast<uint8_t>(v & 0xFF);
        out[frame * 4 + ch * 2 + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
  }

  // Returns a copy so that the caller can sleep without holding the lock.
  int64_t Latency() {
    std::lock_guard lock(mutex);
    return latencyNs;
  }
};

namespace {

class ImageDrive final : public Drive {
 public:
  explicit ImageDrive(std::shared_ptr<ImageDriveSystem::State> state) : state_(std::move(state)) {}
  ~ImageDrive() override {
    std::lock_guard lock(state_->mutex);
    --state_->openDrives;
  }

  bool ReadToc(Toc& toc, uint32_t& error) override {
    // Must come before the lock: sleeping with the mutex held would stall every other user of this
    // drive, and Wait takes the same mutex itself.
    Wait();
    std::lock_guard lock(state_->mutex);
    ++state_->counters.tocRequests;
    // Only a timed eject applies here; TOC requests do not count towards EjectAfterReads.
    state_->CheckTimedEjectLocked();
    if (!state_->hasDisc) {
      error = zfs::kErrorNoMediaInDrive;
      return false;
    }
    toc = state_->disc.toc;
    return true;
  }

  bool ReadAudio(int32_t lba, int32_t sectors, uint8_t* buffer, uint32_t& transferred,
                 uint32_t& error) override {
    Wait();
    transferred = 0;
    std::lock_guard lock(state_->mutex);
    ++state_->counters.rawReads;
    if (!state_->BeginReadLocked()) {
      state_->Log(kReadRaw, lba, sectors, false);
      error = zfs::kErrorNoMediaInDrive;
      return false;
    }
    // The read may end at the lead-out but not pass it: with the lead-out at 1000, 10 sectors from
    // 990 are accepted and 11 are refused.
    if (lba < 0 || sectors < 1 || lba + sectors > state_->LeadOut()) {
      state_->Log(kReadRaw, lba, sectors, false);
      error = zfs::kErrorInvalidParameter;
      return false;
    }
    // One faulty sector anywhere in the range fails the whole read before the buffer is touched;
    // FirstFault has set error.
    if (state_->FirstFault(lba, sectors, kReadRaw, error) >= 0) {
      state_->Log(kReadRaw, lba, sectors, false);
      return false;
    }
    state_->FillSectors(lba, sectors, buffer);
    // The buffer is filled completely even for a short transfer; only the reported count is
    // smaller. Such a read returns true but is logged as not ok.
    transferred = Delivered(lba, sectors, kReadRaw);
    state_->Log(kReadRaw, lba, sectors,
                transferred == static_cast<uint32_t>(sectors) * kSectorBytes);
    state_->EndReadLocked();
    return true;
  }

  bool ScsiRead(const uint8_t* cdb, uint8_t* buffer, uint32_t bytes, uint32_t /*timeoutMs*/,
                ScsiOutcome& outcome, uint32_t& error) override {
    Wait();
    outcome = ScsiOutcome{};
    std::lock_guard lock(state_->mutex);
    ++state_->counters.scsiReads;
    // Any other command counts as one that could not be issued: it returns false and leaves no
    // entry in the request log.
    if (cdb[0] != kReadCdOpcode) {
      error = zfs::kErrorInvalidParameter;
      return false;
    }
    // Bytes 2 to 5 of the command hold the start address and bytes 6 to 8 the sector count.
    const int32_t lba = static_cast<int32_t>(ReadBe(cdb + 2, 4));
    const int32_t sectors = static_cast<int32_t>(ReadBe(cdb + 6, 3));
    const uint32_t method =
        (cdb[1] & kSectorTypeMask) == kSectorTypeCdda ? kReadScsiCdda : kReadScsiAny;
    // Ends the command with a check condition. It returns true because the command itself was
    // issued; the caller learns of the failure from outcome and error.
    auto check = [&](uint8_t key, uint32_t code) {
      state_->Log(method, lba, sectors, false);
      outcome.status = kStatusCheckCondition;
      outcome.senseKey = key;
      error = code;
      return true;
    };
    if (!state_->BeginReadLocked()) return check(kSenseNotReady, zfs::kErrorNoMediaInDrive);
    // The size is computed in 64 bits because a 3-byte sector count times 2352 can exceed 32 bits.
    // A buffer too small for the request is refused before anything is written to it.
    if (lba < 0 || sectors < 1 || lba + sectors > state_->LeadOut() ||
        static_cast<uint64_t>(sectors) * kSectorBytes > bytes)
      return check(kSenseIllegalRequest, zfs::kErrorIoDevice);
    uint32_t faultError = 0;
    if (state_->FirstFault(lba, sectors, method, faultError) >= 0)
      return check(kSenseMediumError, faultError);
    state_->FillSectors(lba, sectors, buffer);
    outcome.transferred = Delivered(lba, sectors, method);
    state_->Log(method, lba, sectors,
                outcome.transferred == static_cast<uint32_t>(sectors) * kSectorBytes);
    state_->EndReadLocked();
    return true;
  }

 private:
  void Wait() {
    const int64_t ns = state_->Latency();
    if (ns > 0) zsys::Clock::Instance().SleepForNs(ns);
  }

  // Bytes a read reports: all of them, or up to half-way into the first short sector.
  uint32_t Delivered(int32_t lba, int32_t sectors, uint32_t method) const {
    const int32_t shortLba = state_->FirstShort(lba, sectors, method);
    if (shortLba < 0) return static_cast<uint32_t>(sectors) * kSectorBytes;
    // Whole sectors before the short one plus half of it: 5 sectors from 100 with a short one at
    // 102 report 2 * 2352 + 1176 = 5880 bytes.
    return static_cast<uint32_t>(shortLba - lba) * kSectorBytes + kSectorBytes / 2;
  }

  std::shared_ptr<ImageDriveSystem::State> state_;
};

// The whole text must be a number, so "12x" fails. out may already have been written when false
// comes back.
bool ParseInt(const std::string& text, int64_t& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// A number within [lo, hi].
bool ParseIn(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
  return ParseInt(text, out) && out >= lo && out <= hi;
}

// Combines names joined by '|', such as "raw|scsi-any", into one mask. An unknown name or an empty
// text fails.
bool ParseMethods(const std::string& text, uint32_t& out) {
  static const std::pair<const char*, uint32_t> kNames[] = {{"raw", kReadRaw},
                                                            {"scsi-cdda", kReadScsiCdda},
                                                            {"scsi-any", kReadScsiAny},
                                                            {"all", kReadAll}};
  out = 0;
  std::stringstream parts(text);
  std::string part;
  while (std::getline(parts, part, '|')) {
    bool known = false;
    for (auto& [name, bits] : kNames) {
      if (part == name) {
        out |= bits;
        known = true;
      }
    }
    if (!known) return false;
  }
  return out != 0;
}

}  // namespace

ImageDriveSystem::ImageDriveSystem() = default;
ImageDriveSystem::~ImageDriveSystem() = default;

// Depends on frame and channel alone, so overlapping reads, or the same read by another method,
// return identical samples. The arithmetic is unsigned because it is meant to wrap, and the upper
// 16 bits become the sample.
int16_t ImageDriveSystem::GeneratedSample(int64_t frame, int channel) {
  uint32_t x =
      static_cast<uint32_t>(frame) * 2654435761u + static_cast<uint32_t>(channel + 1) * 0x9E3779B9u;
  x ^= x >> 15;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  return static_cast<int16_t>(x >> 16);
}

// Hands out a shared reference, so the State stays alive after mutex_ is released.
std::shared_ptr<ImageDriveSystem::State> ImageDriveSystem::Find(char16_t letter) const {
  std::lock_guard lock(mutex_);
  auto it = drives_.find(letter);
  return it == drives_.end() ? nullptr : it->second;
}

// An existing drive keeps its State, which makes repeated calls harmless to its disc and settings.
void ImageDriveSystem::AddDrive(char16_t letter) {
  std::lock_guard lock(mutex_);
  auto& slot = drives_[letter];
  if (!slot) slot = std::make_shared<State>();
}

void ImageDriveSystem::Insert(char16_t letter, ImageDisc disc) {
  AddDrive(letter);
  auto state = Find(letter);
  std::lock_guard lock(state->mutex);
  // Closes the previous disc's file and drops pending ejects, so an eject has to be set after the
  // insert.
  state->EjectLocked();
  state->disc = std::move(disc);
  if (!state->disc.sectorFile.empty())
    state->sectorFd = ::open(state->disc.sectorFile.c_str(), O_RDONLY | O_CLOEXEC);
  state->hasDisc = true;
  // Set here as well because EjectLocked leaves the flag alone when the drive was empty.
  state->changed = true;
}

void ImageDriveSystem::Eject(char16_t letter) {
  if (auto state = Find(letter)) {
    std::lock_guard lock(state->mutex);
    state->EjectLocked();
  }
}

// Runs change with the drive's mutex held, creating the drive first if the letter is new. change
// must not call anything that locks the same State.
template <typename Change>
void ImageDriveSystem::Configure(char16_t letter, Change change) {
  AddDrive(letter);
  auto state = Find(letter);
  std::lock_guard lock(state->mutex);
  change(*state);
}

// A times of 0 or less makes the fault permanent.
void ImageDriveSystem::SetFault(char16_t letter, int32_t lba, uint32_t methods, uint32_t error,
                                int32_t times) {
  Configure(letter, [&](State& s) {
    s.faults[lba] = State::Fault{methods, error, times > 0 ? times : 0};
  });
}

void ImageDriveSystem::SetShortTransfer(char16_t letter, int32_t lba, uint32_t methods) {
  Configure(letter, [&](State& s) { s.shorts[lba] = methods; });
}

void ImageDriveSystem::EjectAfterReads(char16_t letter, int64_t reads) {
  Configure(letter, [&](State& s) { s.ejectAfterReads = reads; });
}

// No timer runs: the eject happens at the first request made once the clock has reached clockNs.
void ImageDriveSystem::EjectAtNs(char16_t letter, int64_t clockNs) {
  Configure(letter, [&](State& s) { s.ejectAtNs = clockNs; });
}

void ImageDriveSystem::SetBusyOpens(char16_t letter, int32_t count) {
  Configure(letter, [&](State& s) { s.busyOpens = count; });
}

void ImageDriveSystem::SetLatencyNs(char16_t letter, int64_t ns) {
  Configure(letter, [&](State& s) { s.latencyNs = ns; });
}

ImageDriveSystem::Counters ImageDriveSystem::GetCounters(char16_t letter) const {
  auto state = Find(letter);
  if (!state) return {};
  std::lock_guard lock(state->mutex);
  return state->counters;
}

// Clears the counts and the request log only; faults, pending ejects and the number of open drives
// remain.
void ImageDriveSystem::ResetCounters(char16_t letter) {
  if (auto state = Find(letter)) {
    std::lock_guard lock(state->mutex);
    state->counters = Counters{};
    state->requests.clear();
  }
}

std::vector<ImageDriveSystem::ReadRequest> ImageDriveSystem::Requests(char16_t letter) const {
  auto state = Find(letter);
  if (!state) return {};
  std::lock_guard lock(state->mutex);
  return state->requests;
}

int32_t ImageDriveSystem::OpenDrives(char16_t letter) const {
  auto state = Find(letter);
  if (!state) return 0;
  std::lock_guard lock(state->mutex);
  return state->openDrives;
}

std::vector<char16_t> ImageDriveSystem::DriveLetters() {
  std::lock_guard lock(mutex_);
  std::vector<char16_t> letters;
  for (auto& [letter, state] : drives_) letters.push_back(letter);
  return letters;
}

bool ImageDriveSystem::IsCdDrive(char16_t letter) { return Find(letter) != nullptr; }

// The number follows from the letter, F giving "sr2", so a letter below D has no name even if a
// drive was added for it.
std::string ImageDriveSystem::DeviceName(char16_t letter) {
  if (letter < u'D' || !Find(letter)) return {};
  return "sr" + std::to_string(letter - u'D');
}

bool ImageDriveSystem::ProbeDisc(char16_t letter, uint32_t& error) {
  auto state = Find(letter);
  if (!state) {
    error = zfs::kErrorPathNotFound;
    return false;
  }
  std::lock_guard lock(state->mutex);
  ++state->counters.probes;
  state->CheckTimedEjectLocked();
  if (!state->hasDisc) {
    error = zfs::kErrorNoMediaInDrive;
    return false;
  }
  return true;
}

bool ImageDriveSystem::MediaChanged(char16_t letter) {
  auto state = Find(letter);
  if (!state) return true;
  std::lock_guard lock(state->mutex);
  ++state->counters.mediaQueries;
  // Done before the flag is read, so a timed eject that is now due is reported by this very call.
  state->CheckTimedEjectLocked();
  // Reads and clears the flag in one step; a second call without a new change returns false.
  return std::exchange(state->changed, false);
}

std::unique_ptr<Drive> ImageDriveSystem::Open(char16_t letter, bool /*writeAccess*/,
                                              uint32_t& error) {
  auto state = Find(letter);
  if (!state) {
    error = zfs::kErrorFileNotFound;
    return nullptr;
  }
  std::lock_guard lock(state->mutex);
  // Counts refused opens too. The disc is not checked, so an empty drive can be opened.
  ++state->counters.opens;
  if (state->busyOpens > 0) {
    --state->busyOpens;
    error = kErrorBusy;
    return nullptr;
  }
  ++state->openDrives;
  return std::make_unique<ImageDrive>(state);
}

bool ImageDriveSystem::LoadDescription(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read CD image description " + path;
    return false;
  }
  // A relative sector file is looked up next to the description: "cds/a.txt" gives "cds", and a
  // bare file name gives ".".
  const std::string folder = path.find('/') == std::string::npos
                                 ? std::string(".")
                                 : path.substr(0, path.find_last_of('/'));
  char16_t letter = kDefaultLetter;
  ImageDisc disc;
  std::vector<TocEntry> tracks;
  // -1 stands for "not given" and lies outside every accepted range.
  int64_t leadOut = -1, first = -1, last = -1, ejectAfter = -1, busy = 0, latencyMs = 0;
  struct PendingFault {
    int32_t lba;
    uint32_t methods;
    uint32_t error;
    bool isShort;
  };
  std::vector<PendingFault> faults;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Shortens the line itself, so an error message quotes it without its comment.
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::stringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    auto bad = [&] {
      error = path + ":" + std::to_string(lineNo) + ": cannot read \"" + line + "\"";
      return false;
    };
    int64_t a = 0, b = 0;
    // The conditions below also do the parsing, so branches with an empty body have already stored
    // their value. A known key with a wrong word count or value falls through to the final else
    // and rejects the file.
    const std::string& key = w[0];
    if (key == "drive" && w.size() == 2 && w[1].size() == 1 && std::isalpha(w[1][0])) {
      letter = static_cast<char16_t>(std::toupper(w[1][0]));
    } else if (key == "track" && w.size() == 4 && ParseIn(w[1], kMinTrack, kMaxTrack, a) &&
               ParseIn(w[3], 0, kMaxDiscLba, b) && (w[2] == "audio" || w[2] == "data")) {
      tracks.push_back(TocEntry{static_cast<uint8_t>(a),
                                static_cast<uint8_t>(w[2] == "data" ? kDataTrackControl : 0),
                                static_cast<int32_t>(b)});
    } else if (key == "leadout" && w.size() == 2 && ParseIn(w[1], 0, kMaxDiscLba, leadOut)) {
    } else if (key == "first" && w.size() == 2 && ParseIn(w[1], kMinTrack, kMaxTrack, first)) {
    } else if (key == "last" && w.size() == 2 && ParseIn(w[1], kMinTrack, kMaxTrack, last)) {
    } else if (key == "sectors" && w.size() == 2) {
      disc.sectorFile = w[1].front() == '/' ? w[1] : folder + "/" + w[1];
    } else if ((key == "fault" || key == "short") && (w.size() == 3 || w.size() == 4) &&
               ParseIn(w[1], 0, kMaxDiscLba, a)) {
      uint32_t methods = 0;
      if (!ParseMethods(w[2], methods)) return bad();
      if (w.size() == 4 && !ParseIn(w[3], 0, UINT32_MAX, b)) return bad();
      faults.push_back({static_cast<int32_t>(a), methods,
                        w.size() == 4 ? static_cast<uint32_t>(b) : kErrorCrc, key == "short"});
    } else if (key == "eject-after-reads" && w.size() == 2 &&
               ParseIn(w[1], 0, INT64_MAX, ejectAfter)) {
    } else if (key == "busy-opens" && w.size() == 2 && ParseIn(w[1], 0, INT32_MAX, busy)) {
    } else if (key == "latency-ms" && w.size() == 2 && ParseIn(w[1], 0, kMaxLatencyMs, latencyMs)) {
    } else {
      return bad();
    }
  }
  if (tracks.empty() || leadOut < 0) {
    error = path + ": a disc needs at least one track and a leadout";
    return false;
  }
  // Tracks may be listed in any order; the TOC needs them ascending.
  std::sort(tracks.begin(), tracks.end(),
            [](const TocEntry& x, const TocEntry& y) { return x.number < y.number; });
  // Explicit first and last values win over the listed tracks, so a header that disagrees with its
  // entries can be described. Without them, tracks 3, 1 and 2 give 1 and 3.
  disc.toc.firstTrack = static_cast<uint8_t>(first >= 0 ? first : tracks.front().number);
  disc.toc.lastTrack = static_cast<uint8_t>(last >= 0 ? last : tracks.back().number);
  disc.toc.entries = tracks;
  // Has to be the last entry, since LeadOut takes the disc's end from there.
  disc.toc.entries.push_back(TocEntry{kLeadOutTrack, 0, static_cast<int32_t>(leadOut)});
  // Comes before the settings below, because inserting cancels a counted eject.
  Insert(letter, std::move(disc));
  for (auto& f : faults) {
    if (f.isShort)
      SetShortTransfer(letter, f.lba, f.methods);
    else
      SetFault(letter, f.lba, f.methods, f.error);
  }
  if (ejectAfter >= 0) EjectAfterReads(letter, ejectAfter);
  // Applied even when the description does not mention it, so loading a new one resets an earlier
  // count to 0, and the latency likewise.
  SetBusyOpens(letter, static_cast<int32_t>(busy));
  SetLatencyNs(letter, latencyMs * kNsPerMs);
  return true;
}

}  // namespace zcdrom
