#pragma once
// The file a chooser child writes its answer to: one path a line, the bytes the file system names
// it by (UTF-8 or not) without a byte-order mark, each line ended by LF. The parent makes the file
// itself (mkstemp in a private folder of this user, mode 0600), hands its name to the child, reads
// it after the child ended and deletes it in every outcome. The content is input: only absolute
// paths of at most 4096 bytes without a NUL are taken, and a file above 16 MiB is refused whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kMaxResultLineBytes = 4096;
inline constexpr uint64_t kMaxResultFileBytes = 16ull * 1024 * 1024;
// The prefix of result file names.
inline constexpr char kResultFilePrefix[] = "zlv";

// A fresh empty result file, deleted with this object.
class ChooserResultFile {
 public:
  ChooserResultFile() = default;
  ~ChooserResultFile() { Remove(); }
  ChooserResultFile(const ChooserResultFile&) = delete;
  ChooserResultFile& operator=(const ChooserResultFile&) = delete;

  // Makes the file in the private folder; false when no folder or file could be made.
  bool Create();
  const std::string& Path() const { return path_; }
  // Deletes the file (harmless when there is none).
  void Remove();

 private:
  std::string path_;
};

// What a read found.
struct PickerResult {
  std::vector<std::u16string> paths;
  size_t skipped = 0;  // lines that were not absolute paths of at most 4096 bytes
};

// Splits the bytes at LF, strips trailing CR and LF, skips empty lines and invalid ones; each path
// is its line's bytes (lib/text/PathBytes.h).
PickerResult ParsePickerResult(std::string_view bytes);
// False when the file cannot be opened, is not a regular file (a link is not followed) or is
// larger than 16 MiB; result is then empty.
bool ReadPickerResultFile(const std::string& path, PickerResult* result);
// The child's side: writes the paths (truncating, creating with mode 0600 when missing, never
// through a link); false when the file cannot be opened or written.
bool WritePickerResultFile(const std::string& path, const std::vector<std::string>& utf8Paths);
// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);
