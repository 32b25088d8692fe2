/*
 * Presents an archive file to libzip as a source it can read and rewrite, the new content going to
 * a temporary until commit. Open passes this object as callback state, so it must outlive the
 * returned archive. libzip then drives Handle: reads use in_ and inPos_, while a rewrite goes from
 * begin through writes and seeks on out_ to commit or rollback. A failed callback leaves its code
 * in error_ for libzip to fetch.
 */
#include "media/ZipRewriteSource.h"

#include <algorithm>
#include <utility>

#include "platform/fs/FileSystem.h"

ZipRewriteSource::ZipRewriteSource(std::u16string archivePath, std::u16string tempPath)
    : archivePath_(std::move(archivePath)), tempPath_(std::move(tempPath)) {
  zip_error_init(&error_);
}

ZipRewriteSource::~ZipRewriteSource() { zip_error_fini(&error_); }

zzip::ArchivePtr ZipRewriteSource::Open() {
  if (!in_.Open(archivePath_, zfs::OpenMode::Read)) return nullptr;
  inSize_ = in_.Size();
  if (inSize_ < 0) return nullptr;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(&ZipRewriteSource::Callback, this, &error);
  zip_t* za = src ? zip_open_from_source(src, 0, &error) : nullptr;
  if (!za && src) zip_source_free(src);  // the archive owns the source only once it opened
  zip_error_fini(&error);
  return zzip::ArchivePtr(za);
}

zip_int64_t ZipRewriteSource::Callback(void* self, void* data, zip_uint64_t len,
                                       zip_source_cmd_t cmd) {
  return static_cast<ZipRewriteSource*>(self)->Handle(data, len, cmd);
}

zip_int64_t ZipRewriteSource::Failed(Step step, int zipError) {
  // Read and argument errors pass None, so they don't overwrite a recorded writing step, by which
  // ReplaceEntry picks its message.
  if (step != Step::None) failed_ = step;
  zip_error_set(&error_, zipError, 0);
  return -1;
}

zip_int64_t ZipRewriteSource::BeginWrite() {
  failed_ = Step::None;
  if (!out_.Open(tempPath_, zfs::OpenMode::CreateTruncate)) {
    return Failed(Step::CreateTemp, ZIP_ER_TMPOPEN);
  }
  out_.CopyPermissionsFrom(in_);
  outPos_ = 0;
  outEnd_ = 0;
  return 0;
}

zip_int64_t ZipRewriteSource::CommitWrite() {
  // Flushed before the rename, so the archive's name does not move to data still unwritten; if
  // either step fails, the archive keeps its old content.
  const bool flushed = out_.Flush();
  out_.Close();
  if (!flushed) {
    zfs::DeleteFile(tempPath_);
    return Failed(Step::Write, ZIP_ER_WRITE);
  }
  if (!zfs::Rename(tempPath_, archivePath_)) {
    zfs::DeleteFile(tempPath_);
    return Failed(Step::Replace, ZIP_ER_RENAME);
  }
  // The rename is a change to the directory, which needs its own sync to survive a power cut.
  zfs::SyncParentDirectory(archivePath_);
  return 0;
}

zip_int64_t ZipRewriteSource::Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      inPos_ = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // The inner min keeps the subtraction from wrapping. With size 1000 and position 900, a
      // request for 512 bytes reads 100.
      const uint64_t left = static_cast<uint64_t>(inSize_) - std::min<uint64_t>(inPos_, inSize_);
      const int64_t n =
          in_.ReadAt(inPos_, data, static_cast<size_t>(std::min<uint64_t>(len, left)));
      if (n < 0) return Failed(Step::None, ZIP_ER_READ);
      inPos_ += static_cast<uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      // in_ stays open, as libzip may open the source again; OPEN merely rewinds.
      return 0;
    case ZIP_SOURCE_STAT: {
      if (len < sizeof(zip_stat_t)) return Failed(Step::None, ZIP_ER_INVAL);
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(inSize_);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, len);
    case ZIP_SOURCE_FREE:
      return 0;  // the owner of this object outlives the archive
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t pos = zip_source_seek_compute_offset(
          inPos_, static_cast<zip_uint64_t>(inSize_), data, len, &error_);
      if (pos < 0) return -1;
      inPos_ = static_cast<uint64_t>(pos);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(inPos_);
    case ZIP_SOURCE_BEGIN_WRITE:
      return BeginWrite();
    case ZIP_SOURCE_WRITE:
      if (!out_.Write(data, static_cast<size_t>(len))) return Failed(Step::Write, ZIP_ER_WRITE);
      outPos_ += len;
      // Seeking back must not shrink the end: after 100 bytes, a seek to 20 and 10 more, outPos_
      // is 30 and outEnd_ still 100.
      outEnd_ = std::max(outEnd_, outPos_);
      return static_cast<zip_int64_t>(len);
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t pos = zip_source_seek_compute_offset(outPos_, outEnd_, data, len, &error_);
      if (pos < 0) return -1;
      if (!out_.Seek(static_cast<uint64_t>(pos))) return Failed(Step::Write, ZIP_ER_SEEK);
      outPos_ = static_cast<uint64_t>(pos);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(outPos_);
    case ZIP_SOURCE_COMMIT_WRITE:
      return CommitWrite();
    case ZIP_SOURCE_ROLLBACK_WRITE:
      out_.Close();
      zfs::DeleteFile(tempPath_);
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Without the full writable set libzip would treat the archive as read-only.
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:  // removing the archive, cloning writes
      return Failed(Step::None, ZIP_ER_OPNOTSUPP);
  }
}
