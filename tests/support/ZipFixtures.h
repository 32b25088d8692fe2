#pragma once
// Builds ZIP archives for tests with libzip: stored or deflated entries, raw (non-UTF-8) names,
// encrypted entries. Header-only so only the test executables that link libzip include it.

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ztest {

// Index of the entry whose raw name bytes are rawName, or -1 (zip_name_locate does not match raw
// names that are not UTF-8).
inline zip_int64_t LocateRawZipName(zip_t* za, const std::string& rawName) {
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name && rawName == name) return i;
  }
  return -1;
}

struct ZipFixtureEntry {
  std::string name;  // raw bytes as stored
  std::string data;
  bool deflate = false;
  bool rawName = false;  // store the name bytes without the UTF-8 flag
  bool encrypt = false;  // traditional PKWARE encryption
  bool directory = false;
};

// Writes the archive; false when libzip refuses any step.
inline bool WriteZipFixture(const std::string& path, const std::vector<ZipFixtureEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return false;
  for (const ZipFixtureEntry& e : entries) {
    const zip_flags_t nameFlags = (e.rawName ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8);
    zip_int64_t idx = -1;
    if (e.directory) {
      idx = zip_dir_add(za, e.name.c_str(), nameFlags);
    } else {
      // libzip reads the data only at zip_close: hand it a heap copy that it frees.
      void* copy = malloc(e.data.size() ? e.data.size() : 1);
      if (!copy) {
        zip_discard(za);
        return false;
      }
      memcpy(copy, e.data.data(), e.data.size());
      zip_source_t* src = zip_source_buffer(za, copy, e.data.size(), 1);
      if (!src) {
        free(copy);
        zip_discard(za);
        return false;
      }
      idx = zip_file_add(za, e.name.c_str(), src, nameFlags | ZIP_FL_OVERWRITE);
      if (idx < 0) {
        zip_source_free(src);
        zip_discard(za);
        return false;
      }
      zip_set_file_compression(za, static_cast<zip_uint64_t>(idx),
                               e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
      if (e.encrypt && zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx),
                                               ZIP_EM_TRAD_PKWARE, "secret") != 0) {
        zip_discard(za);
        return false;
      }
    }
    if (idx < 0) {
      zip_discard(za);
      return false;
    }
  }
  return zip_close(za) == 0;
}

// Uncompressed bytes of an entry by its raw name, or false.
inline bool ReadZipFixtureEntry(const std::string& path, const std::string& rawName,
                                std::string& data) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return false;
  const zip_int64_t idx = LocateRawZipName(za, rawName);
  bool ok = false;
  if (idx >= 0) {
    zip_stat_t st;
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(idx), 0);
    if (f && zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) == 0) {
      data.assign(st.size, '\0');
      ok = zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size);
    }
    if (f) zip_fclose(f);
  }
  zip_discard(za);
  return ok;
}

// Compressed size and CRC of an entry (to show it was copied, not recompressed).
inline bool ZipFixtureEntryStat(const std::string& path, const std::string& rawName,
                                zip_stat_t& out) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return false;
  const zip_int64_t idx = LocateRawZipName(za, rawName);
  const bool ok = idx >= 0 && zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &out) == 0;
  out.name = nullptr;
  zip_discard(za);
  return ok;
}

}  // namespace ztest
