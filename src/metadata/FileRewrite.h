#pragma once
// Rewriting a tagged file safely: the new content goes into a uniquely named temporary sibling,
// created exclusively with the original's permission bits, which is flushed to disk and renamed
// over the original only when complete. Nothing is deleted first, so a failure at any step leaves
// the original as it was; a symbolic link is followed and the file it names is replaced. A file
// without any write permission bit is refused (also for a user who could write it anyway). A file
// that another program replaced, removed or changed while the copy ran is left as that program
// left it: the temporary is dropped and the rewrite fails.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/PoolBuf.h"
#include "platform/fs/File.h"
#include "platform/fs/FileIdentity.h"

// The locale key of the text of a refused read-only file.
inline constexpr char kReadOnlyFileText[] = "error.tag.read_only";

// Moves source over target (one rename, then the folder flushed). Texts: an empty path's, and the
// failed replacement's with " (Win32=N)", the mapped error number.
bool ReplaceFileSafely(std::u16string_view source, std::u16string_view target, std::string* error);

// The tag of every rewrite's temporary: "<file>.zelvo-tmp." and six letters or digits, a name
// the program knows for its own.
inline constexpr char16_t kRewriteTempTag[] = u".zelvo-tmp.";

// True when name is that of a rewrite temporary of the file named fileName (names, not paths).
bool IsRewriteTempName(std::u16string_view name, std::u16string_view fileName);

// Removes what earlier rewrites of the file left beside it (a rewrite stopped by a kill), never
// the temporary of a rewrite still running in this process, nor any other name.
void RemoveLeftoverRewriteTemps(std::u16string_view path);

// Keeps the journal of rewrites under way at path (in the data folder; empty: none): the file of
// each rewrite is named there before its temporary is made, and the journal goes whenever no
// rewrite runs, so that one stopped by a kill leaves its file named. First removes the leftover
// temporaries of the files an earlier run's journal names, where the file is still there (never
// one whose file is gone, which may hold the only copy, nor any other name), then that journal.
// Called once at start, before any rewrite.
void OpenRewriteJournal(std::u16string_view path);
// The journal's name in the data folder.
inline constexpr char16_t kRewriteJournalName[] = u"tag-rewrites.journal";

class FileRewrite {
 public:
  FileRewrite() = default;
  ~FileRewrite();  // removes the temporary when not committed
  FileRewrite(const FileRewrite&) = delete;
  FileRewrite& operator=(const FileRewrite&) = delete;

  // Resolves the path and checks that it may be written; false with the read-only text or the
  // open-failure text. Call before reading the original. Every text given is a locale key.
  bool Prepare(std::u16string_view path, const char* openFailureText, std::string& error);
  // The file to read from and replace (the symbolic link resolved).
  const std::u16string& Target() const { return target_; }
  // Opens the target for reading and notes which file it is (volume, number, size, last write),
  // the state the commit checks the path against; false with openFailureText.
  bool OpenOriginal(zfs::File& in, const char* openFailureText, std::string& error);
  // Creates "<target>.zelvo-tmp.XXXXXX"; false with tempFailureText.
  bool CreateTemp(const char* tempFailureText, std::string& error);
  zfs::File& Temp() { return temp_; }
  // Flushes and closes the temporary (false with writeFailureText), checks that the target is
  // still the file OpenOriginal read (false with the changed-file text) and renames it over the
  // target (false with the replacement's text, or replaceFailureText when it gave none). On
  // failure the temporary is removed.
  bool Commit(const char* writeFailureText, const char* replaceFailureText, std::string& error);
  // Removes the temporary (any failure path).
  void Abandon() noexcept;

 private:
  std::u16string target_;
  std::u16string tempPath_;
  uint32_t permissions_ = 0;
  zfs::FileIdentity original_;  // the file OpenOriginal read, as it was then
  zfs::File temp_;
};

// Outcome of a range copy.
enum class CopyResult { Ok, ReadFailed, WriteFailed };

// Block size of the copies of a rewrite (256 KiB from the memory pool).
inline constexpr uint64_t kRewriteCopyBlockBytes = 262144;

// A copy block of the memory pool (category ParseTemp) with the given tag; empty when the pool
// could not give one.
PoolBuf RewriteCopyBlock(const char* poolTag);

// Copies bytes [from, to) of in to the end of out through the block; a read that gives nothing
// (an empty block included) is a read failure.
CopyResult CopyFileRange(zfs::File& in, uint64_t from, uint64_t to, zfs::File& out, PoolBuf& block);
