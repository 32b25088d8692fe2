#pragma once
// FFmpeg read and seek callbacks over a ZIP entry reader (opaque = ZipEntryReader*), for the
// custom I/O contexts of the decoder and the tag reader.

#include <cstdint>

// Bytes read, AVERROR_EOF at the end, AVERROR(EIO) for a null reader, a size below 1 or a failed
// read.
int ZipEntryAvioRead(void* opaque, uint8_t* buffer, int size);
// SEEK_SET, SEEK_CUR and SEEK_END (AVSEEK_FORCE ignored) within the entry, AVSEEK_SIZE; -1 for
// anything else or a target outside the entry.
int64_t ZipEntryAvioSeek(void* opaque, int64_t offset, int whence);
