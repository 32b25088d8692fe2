#include "metadata/FileRewrite.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "foundation/JsonEscape.h"
#include "foundation/JsonEscapeUtf8.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"

namespace {

constexpr char kReplaceFailed[] = "error.tag.replace";
constexpr uint32_t kAnyWriteBit = 0222;
constexpr size_t kTempUniqueChars = 6;

// The temporaries of rewrites running in this process, which no clean-up may remove.
std::mutex g_liveMutex;
std::set<std::u16string> g_liveTemps;  // guarded by g_liveMutex
std::u16string g_journal;              // guarded by g_liveMutex; empty: no journal

// The journal goes once no rewrite runs: what it named was replaced or removed.
void DropJournalWhenIdleLocked() {
  if (!g_journal.empty() && g_liveTemps.empty()) zfs::DeleteFile(g_journal);
}

void SetLive(const std::u16string& path, bool live) {
  std::lock_guard lock(g_liveMutex);
  if (live) {
    g_liveTemps.insert(path);
  } else {
    g_liveTemps.erase(path);
    DropJournalWhenIdleLocked();
  }
}

// The files a journal's lines name (each line a file's UTF-8 path, escaped as a JSON string).
std::vector<std::u16string> ReadJournal(std::u16string_view path) {
  std::vector<std::u16string> files;
  std::string text;
  if (!zfs::ReadWholeFile(path, &text)) return files;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::string utf8;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        i = AppendJsonUnescaped(utf8, line, i) - 1;
      } else {
        utf8 += line[i];
      }
    }
    if (!utf8.empty()) files.push_back(Utf8ToWide(utf8));
  }
  return files;
}

bool IsAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

bool IsRewriteTempName(std::u16string_view name, std::u16string_view fileName) {
  const std::u16string_view tag = kRewriteTempTag;
  if (fileName.empty() || name.size() != fileName.size() + tag.size() + kTempUniqueChars ||
      !name.starts_with(fileName) || name.substr(fileName.size(), tag.size()) != tag)
    return false;
  const std::u16string_view unique = name.substr(fileName.size() + tag.size());
  return std::all_of(unique.begin(), unique.end(), IsAsciiAlnum);
}

void RemoveLeftoverRewriteTemps(std::u16string_view path) {
  const std::u16string folder = zfs::ParentPath(path);
  const std::u16string fileName = zfs::LastComponent(path);
  std::vector<std::u16string> names;
  if (folder.empty() || fileName.empty() || !zfs::ListRegularFileNames(folder, &names)) return;
  for (const std::u16string& name : names) {
    if (!IsRewriteTempName(name, fileName)) continue;
    const std::u16string temp = zfs::JoinPath(folder, name);
    std::lock_guard lock(g_liveMutex);
    if (!g_liveTemps.contains(temp)) zfs::DeleteFile(temp);
  }
}

void OpenRewriteJournal(std::u16string_view path) {
  {
    std::lock_guard lock(g_liveMutex);
    g_journal = path;
  }
  if (path.empty()) return;
  // Only the program's own temporaries of a file that is still there: one whose file is gone may
  // hold the only copy.
  for (const std::u16string& file : ReadJournal(path)) {
    if (zfs::IsRegularFile(file)) RemoveLeftoverRewriteTemps(file);
  }
  std::lock_guard lock(g_liveMutex);
  DropJournalWhenIdleLocked();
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
  RemoveLeftoverRewriteTemps(target_);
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
  // Marked live before it exists, so that no clean-up of another thread can take it, and its file
  // named in the journal, so that the next start removes it when a kill stops the rewrite.
  std::lock_guard lock(g_liveMutex);
  if (!g_journal.empty()) {
    std::string line;
    AppendJsonEscapedUtf8(line, WideToUtf8(target_));
    line += '\n';
    zfs::AppendToFile(g_journal, line);
  }
  if (!temp_.CreateUnique(target_ + kRewriteTempTag, u"", permissions_, &tempPath_)) {
    tempPath_.clear();
    DropJournalWhenIdleLocked();
    error = LocalizeUtf8(tempFailureText);
    return false;
  }
  g_liveTemps.insert(tempPath_);
  return true;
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
  SetLive(tempPath_, false);
  tempPath_.clear();
  return true;
}

void FileRewrite::Abandon() noexcept {
  temp_.Close();
  if (!tempPath_.empty()) {
    zfs::DeleteFile(tempPath_);
    SetLive(tempPath_, false);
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
