#pragma once
// Builds ZIP archives for tests with libzip: stored or deflated entries, raw (non-UTF-8) names,
// encrypted entries. Header-only so only the test executables that link libzip include it.

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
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
  uint32_t unixMode = 0;  // when not 0: stored as the entry's Unix mode (0120777 makes a link)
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
    if (idx < 0 || (e.unixMode != 0 &&
                    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0,
                                                     ZIP_OPSYS_UNIX, e.unixMode << 16) != 0)) {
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

// Writes a ZIP of stored entries by hand, fast enough for archives of many thousands of entries
// (libzip takes a while per entry). Names are UTF-8; no Unix modes, no ZIP64.
inline bool WriteStoredZip(const std::string& path,
                           const std::vector<std::pair<std::string, std::string>>& entries) {
  const auto crc32 = [](const std::string& data) {
    uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char b : data) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  const auto put = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string local;
  std::string central;
  for (const auto& [name, data] : entries) {
    const uint32_t offset = static_cast<uint32_t>(local.size());
    const uint32_t crc = crc32(data);
    const auto size = static_cast<uint32_t>(data.size());
    const auto nameSize = static_cast<uint32_t>(name.size());
    put(local, 0x04034b50u, 4);
    put(local, 20, 2);       // version needed
    put(local, 0x0800u, 2);  // UTF-8 names
    put(local, 0, 2);        // stored
    put(local, 0, 4);        // time, date
    put(local, crc, 4);
    put(local, size, 4);
    put(local, size, 4);
    put(local, nameSize, 2);
    put(local, 0, 2);
    local += name;
    local += data;
    put(central, 0x02014b50u, 4);
    put(central, 20, 2);  // made by
    put(central, 20, 2);
    put(central, 0x0800u, 2);
    put(central, 0, 2);
    put(central, 0, 4);
    put(central, crc, 4);
    put(central, size, 4);
    put(central, size, 4);
    put(central, nameSize, 2);
    put(central, 0, 2);  // extra
    put(central, 0, 2);  // comment
    put(central, 0, 2);  // disk
    put(central, 0, 2);  // internal attributes
    put(central, 0, 4);  // external attributes
    put(central, offset, 4);
    central += name;
  }
  std::string out = local + central;
  put(out, 0x06054b50u, 4);
  put(out, 0, 4);  // disks
  put(out, static_cast<uint32_t>(entries.size()), 2);
  put(out, static_cast<uint32_t>(entries.size()), 2);
  put(out, static_cast<uint32_t>(central.size()), 4);
  put(out, static_cast<uint32_t>(local.size()), 4);
  put(out, 0, 2);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  return fclose(f) == 0 && ok;
}

}  // namespace ztest
