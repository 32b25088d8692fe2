#pragma once
// Owning handles for libzip objects. An archive handle is discarded (no changes written) when it
// goes out of scope; writing an archive is an explicit Commit.

#include "lib/zip/Zip.h"

#include <memory>
#include <string>

namespace zzip {

struct ArchiveDiscarder {
  void operator()(zip_t* za) const noexcept { zip_discard(za); }
};
struct FileCloser {
  void operator()(zip_file_t* zf) const noexcept { zip_fclose(zf); }
};
struct SourceFreer {
  void operator()(zip_source_t* src) const noexcept { zip_source_free(src); }
};

using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscarder>;
using FilePtr = std::unique_ptr<zip_file_t, FileCloser>;
// A source not yet handed to an archive (libzip takes ownership on a successful add/replace).
using SourcePtr = std::unique_ptr<zip_source_t, SourceFreer>;

// Opens an archive by its UTF-8 path with zip_open flags (ZIP_RDONLY, ZIP_CREATE, ...). Null on
// failure, with libzip's message in *error and its ZIP_ER_* code in *code when given.
ArchivePtr OpenArchive(const std::string& utf8Path, int flags, std::string* error = nullptr,
                       int* code = nullptr);

// Writes the archive's changes (zip_close) and releases it. On failure the changes are discarded,
// the file on disk is left as it was, and *error gets libzip's message.
bool Commit(ArchivePtr& archive, std::string* error = nullptr);

// libzip's message of the archive's last error.
std::string LastError(zip_t* archive);

}  // namespace zzip
