#include "metadata/FileRewrite.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "foundation/DataFile.h"
#include "foundation/JsonEscape.h"
#include "foundation/JsonEscapeUtf8.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"

namespace {

constexpr char kReplaceFailed[] = "error.tag.replace";
constexpr uint32_t kAnyWriteBit = 0222;
constexpr size_t kTempUniqueChars = 6;
constexpr int kTempNameTries = 100;
constexpr char16_t kUniqueAlphabet[] =
    u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The temporaries of rewrites running in this process, which no clean-up may remove.
std::mutex g_liveMutex;
std::set<std::u16string> g_liveTemps;  // guarded by g_liveMutex
std::u16string g_journal;              // guarded by g_liveMutex; empty: no journal

// A journal line: a temporary and the file its rewrite replaces (empty in the lines of older
// versions, which named the temporary alone: its name then tells the file).
struct JournalLine {
  std::u16string temp;
  std::u16string file;
  bool operator==(const JournalLine&) const = default;
};

// One path of a journal line, escaped as a JSON string.
std::u16string UnescapedPath(std::string_view escaped) {
  std::string utf8;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\' && i + 1 < escaped.size()) {
      i = AppendJsonUnescaped(utf8, escaped, i) - 1;
    } else {
      utf8 += escaped[i];
    }
  }
  return utf8.empty() ? std::u16string() : PathFromJsonString(utf8);
}

// The lines of a journal: the temporary's path, a tab and the file's path, each a UTF-8 path
// escaped as a JSON string (a tab inside a path is escaped, so the first bare one divides).
std::vector<JournalLine> ReadJournal(std::u16string_view path) {
  std::vector<JournalLine> lines;
  std::string text;
  if (!DataFile::Read(path, &text)) return lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t tab = line.find('\t');
    JournalLine l{UnescapedPath(line.substr(0, tab)), tab == std::string_view::npos
                                                          ? std::u16string()
                                                          : UnescapedPath(line.substr(tab + 1))};
    if (!l.temp.empty()) lines.push_back(std::move(l));
  }
  return lines;
}

// Replaces the journal with the lines, or removes it when there are none.
void WriteJournal(std::u16string_view path, const std::vector<JournalLine>& lines) {
  if (lines.empty()) {
    zfs::DeleteFile(path);
    return;
  }
  std::string text;
  for (const JournalLine& line : lines) {
    AppendJsonEscapedPath(text, line.temp);
    if (!line.file.empty()) {
      text += '\t';
      AppendJsonEscapedPath(text, line.file);
    }
    text += '\n';
  }
  std::string error;
  DataFile::Save(path, text, DataFile::SaveErrorTexts{}, error);
}

// One read and change of the journal, which the program's other processes wait for: the lock is
// on the journal's folder, which stays while the journal itself is replaced.
class JournalPass {
 public:
  explicit JournalPass(const std::u16string& journal) {
    const std::u16string folder = zfs::ParentPath(journal);
    lock_.Lock(folder.empty() ? u"." : folder);
  }

 private:
  zfs::FileLock lock_;
};

// The file whose rewrite made the temporary the line names: the journaled file when the temporary
// is a sibling of it named for it (a long name cut to make room for the tag), else, for a line of
// an older version, the path without the tag and unique characters; empty when the path is no
// rewrite temporary's.
std::u16string RewriteTempFile(const JournalLine& line) {
  const std::u16string_view temp = line.temp;
  const std::u16string_view tag = kRewriteTempTag;
  if (temp.size() <= tag.size() + kTempUniqueChars) return {};
  const size_t at = temp.size() - kTempUniqueChars - tag.size();
  const std::u16string_view unique = temp.substr(at + tag.size());
  if (temp.substr(at, tag.size()) != tag || temp[at - 1] == u'/' ||
      unique.find_first_not_of(kUniqueAlphabet) != std::u16string_view::npos)
    return {};
  if (line.file.empty()) return std::u16string(temp.substr(0, at));
  if (zfs::TempSiblingPath(line.file, temp.substr(at)) != temp) return {};
  return line.file;
}

// The line of a rewrite's temporary.
JournalLine LineOf(const std::u16string& temp, const std::u16string& file) {
  // A temporary named by the whole file name and the tag tells its file: the line stays as older
  // versions wrote it.
  if (temp.size() > file.size() && temp.starts_with(file) &&
      std::u16string_view(temp).substr(file.size()).starts_with(kRewriteTempTag))
    return {temp, {}};
  return {temp, file};
}

// Removes a temporary the journal names when a rewrite stopped by a kill left it: not one of a
// rewrite still running (here or in another process of the program, which holds it locked), nor
// one whose file is gone (it may hold the only copy). True when its line may go: it is gone, or
// the line names nothing the program made.
bool RemoveJournaledTempLocked(const JournalLine& line) {
  const std::u16string& temp = line.temp;
  if (g_liveTemps.contains(temp)) return false;
  const auto never = [&temp](const char* why, uint32_t code) {
    std::string text;
    AppendJsonEscapedPath(text, temp);
    RuntimeLog::Instance().Printf(
        "tag rewrites: a journal line can never be finished (%s, error %u) and goes: %s", why, code,
        text.c_str());
    return true;
  };
  // The program journals whole paths of files it found: any other name is none of its temporaries
  // and is not looked at (a relative one would be taken from wherever the program runs).
  if (temp.empty() || temp.front() != u'/' || temp.find(u'\0') != std::u16string::npos)
    return never("no path the program writes", 0);
  zfs::FileStatus status;
  uint32_t code = 0;
  if (!zfs::GetStatus(temp, &status, &code)) {
    // A name the system refuses for good (too long, not valid) never comes back; a refused look,
    // a failing or an absent disk may.
    if (code == zfs::kErrorFilenameTooLong || code == zfs::kErrorInvalidParameter)
      return never("the name cannot be looked at", code);
    return false;
  }
  if (!status.exists) {
    // Gone from its folder; a folder that is not there now (a disk not mounted) may come back
    // with the temporary, unless a file stands where a folder of the path should be.
    std::u16string above = zfs::ParentPath(temp);
    zfs::FileStatus found;
    while (!above.empty() && zfs::GetStatus(above, &found) && !found.exists) {
      std::u16string next = zfs::ParentPath(above);
      if (next == above) break;
      above = std::move(next);
    }
    if (found.exists && !found.isDirectory) return never("a file stands in its path", 0);
    return found.exists && above == zfs::ParentPath(temp);
  }
  const std::u16string file = RewriteTempFile(line);
  if (file.empty() || !status.isRegular) return true;
  zfs::FileLock running;
  if (!running.TryLock(temp)) return !zfs::Exists(temp);
  if (!zfs::IsRegularFile(file)) return false;
  return zfs::DeleteFile(temp) || !zfs::Exists(temp);
}

// Drops the line of a temporary that is gone (renamed over its file or removed); a temporary that
// could not be removed keeps its line, for a later clean-up.
void DropJournalLineLocked(const std::u16string& temp) {
  g_liveTemps.erase(temp);
  if (g_journal.empty() || zfs::Exists(temp)) return;
  JournalPass pass(g_journal);
  std::vector<JournalLine> lines = ReadJournal(g_journal);
  const auto it = std::find_if(lines.begin(), lines.end(),
                               [&temp](const JournalLine& l) { return l.temp == temp; });
  if (it == lines.end()) return;
  lines.erase(it);
  WriteJournal(g_journal, lines);
}

std::u16string UniqueChars() {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, std::size(kUniqueAlphabet) - 2);
  std::u16string out;
  for (size_t i = 0; i < kTempUniqueChars; ++i) out += kUniqueAlphabet[pick(random)];
  return out;
}

}  // namespace

void OpenRewriteJournal(std::u16string_view path) {
  std::lock_guard lock(g_liveMutex);
  g_journal = path;
  if (g_journal.empty()) return;
  JournalPass pass(g_journal);
  const std::vector<JournalLine> lines = ReadJournal(g_journal);
  std::vector<JournalLine> kept;
  for (const JournalLine& line : lines)
    if (!RemoveJournaledTempLocked(line)) kept.push_back(line);
  if (kept != lines) WriteJournal(g_journal, kept);
}

bool ReplaceFileSafely(std::u16string_view source, std::u16string_view target, std::string* error) {
  if (source.empty() || target.empty()) {
    if (error) *error = LocalizeUtf8("error.tag.replace_path_empty");
    return false;
  }
  uint32_t code = 0;
  if (!zfs::Rename(source, target, &code)) {
    if (error)
      *error = code != 0 ? fmt::format("{} (Win32={})", LocalizeUtf8(kReplaceFailed), code)
                         : LocalizeUtf8(kReplaceFailed);
    return false;
  }
  zfs::SyncParentDirectory(target);
  return true;
}

FileRewrite::~FileRewrite() { Abandon(); }

bool FileRewrite::Prepare(std::u16string_view path, const char* openFailureText,
                          std::string& error) {
  target_.clear();
  zfs::FileStatus status;
  if (!zfs::Canonical(path, &target_) || !zfs::GetStatus(target_, &status) || !status.exists ||
      !status.isRegular) {
    error = LocalizeUtf8(openFailureText);
    return false;
  }
  if ((status.permissions & kAnyWriteBit) == 0) {
    error = LocalizeUtf8(kReadOnlyFileText);
    return false;
  }
  permissions_ = status.permissions;
  return true;
}

bool FileRewrite::OpenOriginal(zfs::File& in, const char* openFailureText, std::string& error) {
  original_ = zfs::FileIdentity();
  if (!in.Open(target_, zfs::OpenMode::Read) || !zfs::GetFileIdentity(in, &original_)) {
    in.Close();
    error = LocalizeUtf8(openFailureText);
    return false;
  }
  return true;
}

bool FileRewrite::CreateTemp(const char* tempFailureText, std::string& error) {
  Abandon();
  // Each name goes into the journal before the temporary exists, so that the next run removes it
  // when a kill stops the rewrite, and is marked live, so that no clean-up here takes it; the lock
  // on the temporary keeps other processes' clean-ups off it until the rewrite ends.
  std::lock_guard lock(g_liveMutex);
  std::optional<JournalPass> pass;
  std::vector<JournalLine> journaled;
  if (!g_journal.empty()) {
    zfs::CreateDirectories(zfs::ParentPath(g_journal));
    pass.emplace(g_journal);
    journaled = ReadJournal(g_journal);
  }
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    // A name near the limit is cut to make room for the tag; the journal names the file whole.
    const std::u16string name =
        zfs::TempSiblingPath(target_, std::u16string(kRewriteTempTag) + UniqueChars());
    if (zfs::Exists(name)) continue;
    if (pass) {
      journaled.push_back(LineOf(name, target_));
      WriteJournal(g_journal, journaled);
    }
    uint32_t code = 0;
    bool made = false;  // a file of this name that this rewrite created
    if (temp_.Open(name, zfs::OpenMode::CreateNew, &code)) {
      made = true;
      if (temp_.SetPermissions(permissions_) && tempLock_.TryLock(name)) {
        tempPath_ = name;
        g_liveTemps.insert(tempPath_);
        return true;
      }
      temp_.Close();
      zfs::DeleteFile(name);
    }
    // The line goes, unless it names a file this rewrite made and could not remove: a name that
    // another file took meanwhile is not this rewrite's.
    if (pass && !(made && zfs::Exists(name))) {
      journaled.pop_back();
      WriteJournal(g_journal, journaled);
    }
    if (made || code != zfs::kErrorAlreadyExists) break;
  }
  error = LocalizeUtf8(tempFailureText);
  return false;
}

bool FileRewrite::Commit(const char* writeFailureText, const char* replaceFailureText,
                         std::string& error) {
  if (!temp_.IsOpen() || !temp_.Flush()) {
    Abandon();
    error = LocalizeUtf8(writeFailureText);
    return false;
  }
  temp_.Close();
  // Another program may have replaced, removed or changed the file since it was read: what it
  // left stays, and the copy of the old content is dropped.
  zfs::FileIdentity now;
  if (!zfs::GetFileIdentity(target_, &now) || now != original_) {
    Abandon();
    error = LocalizeUtf8("msg.tag_file_changed");
    return false;
  }
  std::string text;
  if (!ReplaceFileSafely(tempPath_, target_, &text)) {
    Abandon();
    error = text.empty() ? LocalizeUtf8(replaceFailureText) : text;
    return false;
  }
  tempLock_.Unlock();
  {
    std::lock_guard lock(g_liveMutex);
    DropJournalLineLocked(tempPath_);
  }
  tempPath_.clear();
  return true;
}

void FileRewrite::Abandon() noexcept {
  temp_.Close();
  if (!tempPath_.empty()) {
    zfs::DeleteFile(tempPath_);
    tempLock_.Unlock();
    std::lock_guard lock(g_liveMutex);
    DropJournalLineLocked(tempPath_);
  }
  tempPath_.clear();
}

PoolBuf RewriteCopyBlock(const char* poolTag) {
  PoolBuf block(MemCategory::ParseTemp, poolTag);
  block.Reserve(kRewriteCopyBlockBytes);
  return block;
}

CopyResult CopyFileRange(zfs::File& in, uint64_t from, uint64_t to, zfs::File& out,
                         PoolBuf& block) {
  for (uint64_t at = from; at < to;) {
    if (block.size == 0) return CopyResult::ReadFailed;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size, to - at));
    const int64_t n = in.ReadAt(at, block.data, want);
    if (n <= 0) return CopyResult::ReadFailed;
    if (!out.Write(block.data, static_cast<size_t>(n))) return CopyResult::WriteFailed;
    at += static_cast<uint64_t>(n);
  }
  return CopyResult::Ok;
}
