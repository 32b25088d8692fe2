#pragma once
// A media library over a fresh data directory (LOCALAPPDATA points at a temporary folder), an
// artist catalogue without names (so artist rules answer from the tags alone), and a second
// connection to the library's file for looking at rows and holding locks.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lib/sqlite/Database.h"
#include "lib/sqlite/Statement.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "support/CatalogFixture.h"
#include "support/TempDir.h"

namespace libtest {

inline std::u16string W(const std::filesystem::path& p) { return PathFromBytes(p.native()); }

// A record of a track at path with a title and artist.
inline MediaLibrary::TrackRecord Record(std::u16string path, std::u16string title = u"Title",
                                        std::u16string artist = u"Kit Lane") {
  MediaLibrary::TrackRecord r;
  r.path = std::move(path);
  AssignSharedText(r.tags.title, std::move(title));
  AssignSharedText(r.tags.artist, std::move(artist));
  r.tagsReady = true;
  return r;
}

// Writes garbage over the pages of the tracks table's indexes in a library the program made (the
// schema's order puts them there), leaving the header and the schema whole so that the library
// still opens; the file's bytes after the damage.
inline std::string DamageTrackIndexPages(const std::filesystem::path& db) {
  constexpr size_t kFirstPage = 10;
  constexpr size_t kLastPage = 22;
  std::string bytes = ztest::ReadFile(db);
  const size_t page = bytes.size() < 18
                          ? 0
                          : (static_cast<size_t>(static_cast<uint8_t>(bytes[16])) << 8) |
                                static_cast<uint8_t>(bytes[17]);
  EXPECT_GE(bytes.size(), kLastPage * page) << "a library smaller than expected";
  if (page == 0 || bytes.size() < kLastPage * page) return bytes;
  for (size_t n = kFirstPage; n <= kLastPage; ++n)
    bytes.replace((n - 1) * page, page, std::string(page, '\xA5'));
  ztest::WriteFile(db, bytes);
  return bytes;
}

// Garbage over size bytes of a library file from offset on; the file's bytes after the damage.
inline std::string DamageBytes(const std::filesystem::path& db, size_t offset, size_t size) {
  std::string bytes = ztest::ReadFile(db);
  EXPECT_GE(bytes.size(), offset + size) << "a library smaller than expected";
  if (bytes.size() < offset + size) return bytes;
  bytes.replace(offset, size, std::string(size, '\xA5'));
  ztest::WriteFile(db, bytes);
  return bytes;
}

// The page size of a library file and the first page of a table of it, read on a connection of
// their own before any damage.
inline size_t PageSizeOf(const std::filesystem::path& db) {
  const std::string bytes = ztest::ReadFile(db);
  if (bytes.size() < 18) return 0;
  return (static_cast<size_t>(static_cast<uint8_t>(bytes[16])) << 8) |
         static_cast<uint8_t>(bytes[17]);
}
inline size_t RootPageOf(const std::filesystem::path& db, const std::string& table) {
  zsqlite::Database connection;
  zsqlite::Statement query;
  if (!connection.Open(db.string(), nullptr) ||
      !query.Prepare(connection.get(), "SELECT rootpage FROM sqlite_schema WHERE name=?1;"))
    return 0;
  query.BindText(1, table);
  return query.Step() == SQLITE_ROW ? static_cast<size_t>(query.ColumnInt64(0)) : 0;
}
// Garbage over the first page of a table or index.
inline std::string DamageRootPage(const std::filesystem::path& db, const std::string& table) {
  const size_t page = PageSizeOf(db);
  const size_t root = RootPageOf(db, table);
  EXPECT_GT(root, 1u) << table;
  return root > 1 ? DamageBytes(db, (root - 1) * page, page) : ztest::ReadFile(db);
}

// The damages a library file meets, each over a library the program made and closed: its header,
// its schema (the first page after the header), the page of its folder list, the pages of the
// tracks table's indexes, and the index of its meta keys. The file's bytes after the damage.
struct LibraryDamage {
  const char* name;
  std::string (*apply)(const std::filesystem::path& db);
};
inline const LibraryDamage kLibraryDamages[] = {
    {"header", [](const std::filesystem::path& db) { return DamageBytes(db, 0, 100); }},
    {"schema",
     [](const std::filesystem::path& db) { return DamageBytes(db, 100, PageSizeOf(db) - 100); }},
    {"folders page", [](const std::filesystem::path& db) { return DamageRootPage(db, "folders"); }},
    {"data pages", [](const std::filesystem::path& db) { return DamageTrackIndexPages(db); }},
    {"meta keys' index",
     [](const std::filesystem::path& db) { return DamageRootPage(db, "sqlite_autoindex_meta_1"); }},
};

class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest()
      : env_("LOCALAPPDATA", base_.Str().c_str()),
        catalog_(""),
        library_(std::make_unique<MediaLibrary>()) {}

  MediaLibrary& Lib() { return *library_; }
  // The library as the next start of the program sees it.
  void Restart() {
    library_.reset();
    library_ = std::make_unique<MediaLibrary>();
  }
  std::filesystem::path DataDir() const { return base_.Path() / "Zelvo Music Suite"; }
  std::filesystem::path DbPath() const { return DataDir() / "media-library.db"; }
  const ztest::TempDir& Base() const { return base_; }

  // Opens the library under its mutex.
  bool OpenLibrary() {
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    return Lib().Open();
  }

  // The second connection (opened on first use).
  zsqlite::Database& Peer() {
    if (!peer_) peer_.Open(DbPath().string(), nullptr);
    return peer_;
  }
  void PeerExec(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(Peer().Exec(sql.c_str(), &error)) << sql << ": " << error;
  }
  // The first column of the first row, or nullopt when there is none (NULL reads as "<null>").
  std::optional<std::string> Query(const std::string& sql) {
    zsqlite::Statement s;
    if (!s.Prepare(Peer().get(), sql)) {
      ADD_FAILURE() << sql << ": " << Peer().ErrorMessage();
      return std::nullopt;
    }
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    if (s.ColumnIsNull(0)) return std::string("<null>");
    return std::string(s.ColumnText(0));
  }
  int64_t Count(const std::string& where) {
    const auto n = Query("SELECT COUNT(*) FROM " + where);
    return n ? std::stoll(*n) : -1;
  }

  // Writes records as one batch.
  void Store(const std::vector<MediaLibrary::TrackRecord>& records) {
    const bool ok = [&] {
      std::lock_guard<std::mutex> lock(Lib().Mutex());
      return Lib().PersistTracks(records, nullptr);
    }();
    ASSERT_TRUE(ok) << Lib().LastError();
  }

 private:
  ztest::TempDir base_;
  ztest::ScopedEnv env_;
  ztest::TestCatalog catalog_;
  std::unique_ptr<MediaLibrary> library_;
  zsqlite::Database peer_;
};

}  // namespace libtest
