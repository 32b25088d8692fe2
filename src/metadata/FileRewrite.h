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
#include "platform/fs/FileLock.h"

// The locale key of the text of a refused read-only file.
inline constexpr char kReadOnlyFileText[] = "error.tag.read_only";

// Moves source over target (one rename, then the folder flushed). Texts: an empty path's, and the
// failed replacement's with " (Win32=N)", the mapped error number.
bool ReplaceFileSafely(std::u16string_view source, std::u16string_view target, std::string* error);

// The tag of every rewrite's temporary: "<file>.zelvo-tmp." and six letters or digits, the file's
// name cut on a character boundary when the whole would pass the longest name a folder holds.
inline constexpr char16_t kRewriteTempTag[] = u".zelvo-tmp.";

// Keeps the journal of rewrites at path (in the data folder; empty: none), shared by every process
// of the program: each rewrite names its temporary there before making it (with its file when the
// temporary's name was cut), and drops the line once
// the temporary is gone (renamed over the file or removed), so that one stopped by a kill leaves
// its temporary named. First removes the temporaries an earlier run's journal names, exactly those
// and nothing else beside them, where the rewrite no longer runs and its file is still there (one
// whose file is gone may hold the only copy); a line stays until its temporary is gone (one that
// could not be removed, as on a read-only folder, is tried again at the next run). Called at the
// start of every run that may rewrite a file, before any rewrite.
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
  // Creates "<target>.zelvo-tmp.XXXXXX" (the target's name cut to fit); false with
  // tempFailureText.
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
  zfs::FileLock tempLock_;  // held on the temporary while it exists, for other processes' clean-ups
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
