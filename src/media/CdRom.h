#pragma once
// The system's only contact with audio CD drives: one shared, reference-counted drive handle,
// readiness, the table of contents (cached for 15 s per drive letter, dropped on a media change),
// the list of audio discs, and raw CD-DA sector reads with shrinking retries around bad spots.
//
// Any thread may call these. Locks: the TOC cache, then the drive slot (never the other way round);
// device requests run outside both.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/PoolBuf.h"
#include "media/CdDiscInfo.h"
#include "platform/cdrom/CdDrive.h"

namespace CdRom {

// An open drive; given back with exactly one CloseDrive.
using DriveHandle = zcdrom::Drive*;
inline constexpr DriveHandle kInvalidDriveHandle = nullptr;

constexpr int32_t kSectorBytes = 2352;
constexpr int32_t kFramesPerSector = 588;
constexpr int32_t kCdSampleRate = 44100;
// How long a stored TOC stays usable.
constexpr int64_t kTocCacheMs = 15000;

// READ CD sector-type selectors.
constexpr int kSelectCddaOnly = 1;
constexpr int kSelectAnyType = 0;

// The failure "system error N" (foundation/Failure.h) with the code in decimal.
std::string SystemErrorText(uint32_t code);

// Errors are failures (foundation/Failure.h); every error pointer may be null and is left alone
// on success.
DriveHandle OpenDrive(char16_t letter, std::string* error);
void CloseDrive(DriveHandle handle);
// The drive is a CD drive and holds a disc (a drive open through the slot counts as ready).
bool IsDriveReady(char16_t letter);
// The drive's name as the system knows it ("sr0"), UTF-16; "" when the letter names no drive.
std::u16string DriveName(char16_t letter);
bool ReadToc(char16_t letter, DiscInfo& info, std::string* error);
// One record per drive holding an audio disc, in drive-letter order.
std::vector<DiscInfo> EnumerateAudioDiscs();
// Exactly count sectors of 2352 bytes into out, or false with out emptied.
bool ReadAudioSectors(DriveHandle handle, int32_t start, int32_t count, PoolBuf& out,
                      std::string* error);
// One READ CD command; true only when the whole transfer arrived with a good status.
bool ScsiReadCd(DriveHandle handle, int32_t start, int32_t count, uint8_t* buffer, uint32_t bytes,
                int selector, uint32_t* errorCode);

// Forgets the stored TOC (tests, and whoever learns that a disc changed).
void DropTocCache();

}  // namespace CdRom
