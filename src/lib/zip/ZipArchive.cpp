/*
 * Opens archives into owning handles and ends them either by a commit that writes or by a discard.
 */
#include "lib/zip/ZipArchive.h"

namespace zzip {

ArchivePtr OpenArchive(const std::string& utf8Path, int flags, std::string* error, int* codeOut) {
  int code = 0;
  zip_t* za = zip_open(utf8Path.c_str(), flags, &code);
  if (!za) {
    if (codeOut) *codeOut = code;
    if (error) {
      zip_error_t ze;
      zip_error_init_with_code(&ze, code);
      *error = zip_error_strerror(&ze);
      // The message belongs to ze, so it is copied out before this frees it.
      zip_error_fini(&ze);
    }
    return nullptr;
  }
  return ArchivePtr(za);
}

bool Commit(ArchivePtr& archive, std::string* error) {
  if (!archive) return false;
  if (zip_close(archive.get()) == 0) {
    archive.release();  // zip_close freed it
    return true;
  }
  // Read the message first: the reset below frees the archive that holds it.
  if (error) *error = LastError(archive.get());
  archive.reset();  // discards the changes
  return false;
}

std::string LastError(zip_t* archive) {
  if (!archive) return std::string();
  const char* text = zip_strerror(archive);
  return text ? std::string(text) : std::string();
}

}  // namespace zzip
