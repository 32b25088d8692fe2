#pragma once
// An archive on disk as a libzip source whose rewrite goes to a temporary sibling of our own: when
// libzip writes the changed archive (zip_close), the bytes go to the temporary, which is flushed to
// disk, renamed over the archive, and the folder flushed, so a power cut leaves the old archive or
// the new one whole, never a truncated one.

#include <string>

#include "lib/zip/ZipArchive.h"
#include "platform/fs/File.h"

class ZipRewriteSource {
 public:
  // The rewrite step that failed.
  enum class Step { None, CreateTemp, Write, Replace };

  ZipRewriteSource(std::u16string archivePath, std::u16string tempPath);
  ~ZipRewriteSource();
  ZipRewriteSource(const ZipRewriteSource&) = delete;
  ZipRewriteSource& operator=(const ZipRewriteSource&) = delete;

  // Opens the archive for changes through this source; null when it is no readable archive. The
  // source must outlive the returned archive.
  zzip::ArchivePtr Open();
  // The step that failed during the last write, None when none did (or libzip itself gave up).
  Step FailedStep() const { return failed_; }

 private:
  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  zip_int64_t Failed(Step step, int zipError);
  zip_int64_t BeginWrite();
  zip_int64_t CommitWrite();

  const std::u16string archivePath_;
  const std::u16string tempPath_;
  zfs::File in_;
  int64_t inSize_ = 0;
  uint64_t inPos_ = 0;
  zfs::File out_;
  uint64_t outPos_ = 0;
  uint64_t outEnd_ = 0;
  Step failed_ = Step::None;
  zip_error_t error_;
};
