/*
 * Builds a ZIP in a memory source, reads the finished bytes back and hands them to an atomic file
 * write. Entries are only registered while the list is walked; closing the archive is what
 * deflates them, so the read-back has to follow the commit. A failure before the final write
 * returns with the target untouched.
 */
#include "skin/ZipArchiveWriter.h"

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "lib/zip/ZipArchive.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/System.h"
#include "skin/SkinPackageSource.h"

namespace {

constexpr zip_uint32_t kDeflateLevel = 6;
// An archive without entries: only the end-of-central-directory record.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

void SetError(std::u16string* errorText, std::u16string text) {
  if (errorText) *errorText = std::move(text);
}

// The finished archive's bytes out of its memory source.
bool ReadSource(zip_source_t* source, std::string* out) {
  zip_stat_t st;
  zip_stat_init(&st);
  // The size field has a meaning only when its flag is set in valid, and the buffer below is sized
  // from it.
  if (zip_source_stat(source, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
  if (zip_source_open(source) != 0) return false;
  out->resize(static_cast<size_t>(st.size));
  const zip_int64_t n = zip_source_read(source, out->data(), st.size);
  zip_source_close(source);
  // A short read and libzip's -1 for an error both fail here.
  return n == static_cast<zip_int64_t>(st.size);
}

}  // namespace

bool WriteZipArchive(const std::vector<ZipArchiveEntry>& entries, std::u16string_view zipPath,
                     std::u16string* errorText) {
  zip_error_t error;
  zip_error_init(&error);
  zzip::SourcePtr memory(zip_source_buffer_create(nullptr, 0, 0, &error));
  zip_error_fini(&error);
  if (!memory) {
    SetError(errorText, Localize("msg.skin_zip.writer_fail"));
    return false;
  }
  // A successful open takes over one reference; the second stays with memory, which ReadSource
  // uses after the commit.
  zip_source_keep(memory.get());  // the archive's close must leave the bytes to read
  zip_error_init(&error);
  zzip::ArchivePtr archive(zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error));
  zip_error_fini(&error);
  if (!archive) {
    SetError(errorText, Localize("msg.skin_zip.writer_fail"));
    return false;
  }

  const time_t now = static_cast<time_t>(zsys::UnixTimeNow());
  size_t written = 0;
  for (const ZipArchiveEntry& entry : entries) {
    const std::string name = NormalizeZipPath(entry.path);
    // A rejected name is no error: the loop goes on and the entry is not counted.
    if (name.empty() || !IsSafeRelativePath(name)) continue;
    // libzip reads the bytes only when the archive closes; entries outlives that.
    zzip::SourcePtr data(
        zip_source_buffer(archive.get(), entry.bytes.data(), entry.bytes.size(), 0));
    const zip_int64_t index = data ? zip_file_add(archive.get(), name.c_str(), data.get(),
                                                  ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                                   : -1;
    // Released before the calls below: if one of them fails, the source already belongs to the
    // archive and must not be freed twice.
    if (index >= 0) data.release();  // the archive owns it now
    if (index < 0 ||
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 kDeflateLevel) != 0 ||
        zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(index), now, 0) != 0) {
      SetError(errorText, LocalizeFormat1("msg.skin_zip.write_entry_fail", Utf8ToWide(name)));
      return false;
    }
    // Counts additions, not distinct names: the same name twice gives 2 for one entry. Only zero
    // or non-zero matters below.
    ++written;
  }
  if (!zzip::Commit(archive)) {
    SetError(errorText, Localize("msg.skin_zip.finalize_fail"));
    return false;
  }
  std::string bytes;
  // libzip produces no archive when there are no entries, so there would be nothing to read back.
  if (written == 0) {
    bytes.assign(kEmptyArchive, sizeof kEmptyArchive);
  } else if (!ReadSource(memory.get(), &bytes)) {
    SetError(errorText, Localize("msg.skin_zip.finalize_fail"));
    return false;
  }
  if (!WriteWholeFile(zipPath, bytes.data(), bytes.size())) {
    SetError(errorText, Localize("msg.skin_zip.write_file_fail"));
    return false;
  }
  return true;
}

bool WriteWholeFile(std::u16string_view path, const void* bytes, size_t size) {
  const std::u16string parent = zfs::ParentPath(path);
  if (!parent.empty()) zfs::CreateDirectories(parent);
  return zfs::WriteFileAtomic(path, std::string_view(static_cast<const char*>(bytes), size));
}
