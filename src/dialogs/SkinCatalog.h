#pragma once
// The client of the online skin catalogue: a small JSON document listing downloadable skins under
// a base address, the last good copy of it in the data directory ("skin-catalog.json"), the copy
// shipped beside the executable ("skins/catalog.json"), the download of one skin package into a
// folder, and the MD5 of an installed package (the skin manager's update test).
//
// Catalogue ids become file names, so an id that is not a safe skin id (IsSafeSkinId) or is longer
// than 128 bytes is dropped when the document is read, and refused again at the download. A
// downloaded package replaces the installed one only after the archive was checked, by renaming
// the flushed partial file over it: a failure leaves the installed package as it was.
//
// Everything here may run on a pool task or a background job; nothing touches a window.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/CancelToken.h"

// One skin of the catalogue.
struct SkinCatalogEntry {
  std::u16string id;
  std::u16string title;
  std::u16string version;
  std::u16string author;
  int32_t designShortEdge = 2160;
  int32_t engineMin = 1;
  uint64_t sizeBytes = 0;
  std::string md5;  // ASCII letters lowered
  std::u16string downloadUrl;

  bool operator==(const SkinCatalogEntry&) const = default;
};

class SkinCatalog {
 public:
  static constexpr std::string_view kFormatTag = "zelvo-skin-catalog/1";
  static constexpr std::string_view kUserAgent = "Zelvo SkinCatalog/1.0";
  static constexpr size_t kMaxCatalogBytes = 2u << 20;
  static constexpr size_t kMaxPackageBytes = 80u << 20;
  static constexpr size_t kMaxIdBytes = 128;
  static constexpr int32_t kDefaultDesignShortEdge = 2160;
  static constexpr int32_t kDefaultEngineMin = 1;
  static constexpr char16_t kCacheFileName[] = u"skin-catalog.json";
  static constexpr char16_t kShippedFileName[] = u"catalog.json";

  // The four time-outs of a request, in milliseconds.
  struct Timeouts {
    int64_t resolveMs;
    int64_t connectMs;
    int64_t sendMs;
    int64_t receiveMs;
  };
  static constexpr Timeouts kCatalogTimeouts{4000, 4000, 8000, 15000};
  static constexpr Timeouts kPackageTimeouts{8000, 8000, 30000, 120000};

  // (bytes received so far, total bytes or 0 when unknown), on the fetching thread.
  using ProgressFn = std::function<void(uint64_t received, uint64_t total)>;

  // Shared between the dialog that starts a catalogue fetch and the task that runs it. Cancel ends
  // the running request at once (its token is cancelled) and keeps later ones from starting.
  struct CatalogLoadHandle {
    std::atomic<bool> cancel{false};
    std::mutex mutex;            // guards token
    znet::CancelTokenPtr token;  // the running request's; null while none runs
    void Cancel();
  };
  using LoadHandlePtr = std::shared_ptr<CatalogLoadHandle>;

  // baseUrl: the catalogue's base address ending in "/"; empty turns the network off (the cache
  // and the shipped copy still serve).
  explicit SkinCatalog(std::string baseUrl = {});

  // Replaces the entries from the first source that yields a valid document: network, cache,
  // shipped copy. fromNetwork is true only when the network answered. A cancel through the handle
  // fails with an empty error and reads no fallback; all sources failing gives the localised text
  // of "dlg.skin_manager.catalog_fail".
  bool Load(std::u16string* error, CatalogLoadHandle* handle, bool* fromNetwork);
  // Parses a document in one pass, each entry within its own braces; on success its entries
  // replace the list (also when there are none). An entry without a usable id is left out (one
  // log line tells how many). A set cancel flag ends the parse with false.
  bool Parse(std::string_view document, const std::atomic<bool>* cancel = nullptr);

  // Downloads a package into folder as "<id>.zip". code: "fail", "not_zip", or left as it was on
  // success; emptied on a cancel.
  bool DownloadSkin(std::u16string_view id, std::u16string_view url, std::u16string_view folder,
                    std::string* code, const std::atomic<bool>* cancel, const ProgressFn& progress,
                    uint64_t expectedSize) const;
  // The base address, "skins/", the id percent-encoded from UTF-8, ".zip"; empty for an empty id
  // or without a base.
  std::u16string DefaultDownloadUrl(std::u16string_view id) const;

  const std::vector<SkinCatalogEntry>& Entries() const { return entries_; }
  std::vector<SkinCatalogEntry> TakeEntries() { return std::move(entries_); }

  // 32 lower-case hexadecimal digits of the file's MD5 (read in 64 KiB blocks); empty unless the
  // path names a readable regular file.
  static std::string FileMd5Hex(std::u16string_view path);
  // One GET with a body cap; false when it failed, was cancelled (by the flag or the handle), or
  // the status was not 200 or the body empty. The buffer is empty on failure.
  static bool HttpGet(std::u16string_view address, std::string* out, size_t cap,
                      const std::atomic<bool>* cancel, const ProgressFn& progress,
                      uint64_t fallbackTotal, CatalogLoadHandle* handle, const Timeouts& timeouts);
  // The whole file; false when it cannot be read or is empty.
  static bool ReadFileText(std::u16string_view path, std::string* bytes);
  // Creates the missing parent folders and replaces the file atomically.
  static bool WriteFileBytes(std::u16string_view path, std::string_view bytes);

  // Field scanners over a whole text: each finds the quoted key from pos to the end of the text
  // and its first colon after it. Parse reads each entry's values the same way within its object.
  // A JSON string value with each backslash taking the next character as it stands; else empty.
  static std::string JsonString(std::string_view doc, size_t pos, std::string_view key);
  // A decimal integer in 1..32768; otherwise fallback.
  static int32_t JsonInt(std::string_view doc, size_t pos, std::string_view key, int32_t fallback);
  // The unsigned decimal value of "sizeBytes"; 0 when none converts.
  static uint64_t JsonSizeBytes(std::string_view doc, size_t pos);

  // "skin-catalog.json" in the data directory; "catalog.json" in the skins folder beside the
  // executable.
  static std::u16string CachePath();
  static std::u16string ShippedPath();

 private:
  std::string base_;
  std::vector<SkinCatalogEntry> entries_;  // document order, duplicates kept
};

// An id the catalogue may name: a safe skin id of at most 128 bytes in UTF-8 (as it is stored,
// after the document's invalid UTF-8 was replaced).
bool IsAcceptableCatalogId(std::u16string_view id);
