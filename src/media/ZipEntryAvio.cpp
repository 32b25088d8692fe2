/*
 * Lets FFmpeg read an archive entry through a ZipEntryReader; both callbacks share the reader's
 * position, so a seek only moves it and the next read starts there.
 */
#include "media/ZipEntryAvio.h"

#include <cerrno>
#include <cstdio>

#include "lib/ffmpeg/FFmpeg.h"

#include "media/ZipAudio.h"

int ZipEntryAvioRead(void* opaque, uint8_t* buffer, int size) {
  auto* reader = static_cast<ZipEntryReader*>(opaque);
  if (!reader || size < 1) return AVERROR(EIO);
  const int32_t n = reader->Read(buffer, size);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  return n;
}

int64_t ZipEntryAvioSeek(void* opaque, int64_t offset, int whence) {
  auto* reader = static_cast<ZipEntryReader*>(opaque);
  if (!reader) return -1;
  const int64_t size = reader->Size();
  if (whence == AVSEEK_SIZE) return size;
  int64_t target = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = reader->Position() + offset;
      break;
    case SEEK_END:
      target = size + offset;
      break;
    default:
      return -1;
  }
  // Checked here because SetPosition would clamp silently: with size 1000, SEEK_END and -128 give
  // 872, while +1 gives 1001 and fails.
  if (target < 0 || target > size) return -1;
  reader->SetPosition(target);
  return target;
}
