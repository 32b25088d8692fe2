#pragma once
// The kept listing order of the value paged last: its track ids as the page statement orders them
// (by path, case-insensitive), so that later pages of the value are read by id instead of sorting
// the whole value again for each page. The order is taken again as soon as the connection has
// written anything or another connection has committed. The library mutex guards it.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/sqlite/Statement.h"

class BrowseOrder {
 public:
  // The ids of the value's listing, taken now unless the kept ones are still current. Null when a
  // statement failed (the connection then carries SQLite's message).
  const std::vector<int64_t>* Ids(sqlite3* db, int32_t dimension, const std::string& value);
  // The connection's own writes between before and after (total changes) changed no listing.
  void KeepAcross(int64_t before, int64_t after);
  // Drops the order and its statements (before the connection closes).
  void Clear();

 private:
  bool DataVersion(sqlite3* db, int64_t& version);

  bool valid_ = false;
  int32_t dimension_ = -1;
  std::string value_;         // as bound (UTF-8, lower-case)
  std::vector<int64_t> ids_;  // listing order
  int64_t changes_ = -1;      // the connection's total changes when taken
  int64_t dataVersion_ = -1;  // PRAGMA data_version when taken
  zsqlite::Statement dataVersionQuery_;
  // The listing statement of the last dimension, kept prepared (a row open pays no parse).
  zsqlite::Statement listing_;
  int32_t listingDimension_ = -1;
};
