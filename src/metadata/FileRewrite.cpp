#include "metadata/FileRewrite.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"

namespace {

constexpr char kReplaceFailed[] = "替换原文件失败";
constexpr uint32_t kAnyWriteBit = 0222;

}  // namespace

bool ReplaceFileSafely(std::u16string_view source, std::u16string_view target, std::string* error) {
  if (source.empty() || target.empty()) {
    if (error) *error = "替换路径为空";
    return false;
  }
  uint32_t code = 0;
  if (!zfs::Rename(source, target, &code)) {
    if (error)
      *error = code != 0 ? fmt::format("{} (Win32={})", kReplaceFailed, code) : kReplaceFailed;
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
    error = openFailureText;
    return false;
  }
  if ((status.permissions & kAnyWriteBit) == 0) {
    error = kReadOnlyFileText;
    return false;
  }
  permissions_ = status.permissions;
  return true;
}

bool FileRewrite::CreateTemp(std::u16string_view tempTag, const char* tempFailureText,
                             std::string& error) {
  Abandon();
  if (!temp_.CreateUnique(target_ + std::u16string(tempTag), u"", permissions_, &tempPath_)) {
    tempPath_.clear();
    error = tempFailureText;
    return false;
  }
  return true;
}

bool FileRewrite::Commit(const char* writeFailureText, const char* replaceFailureText,
                         std::string& error) {
  if (!temp_.IsOpen() || !temp_.Flush()) {
    Abandon();
    error = writeFailureText;
    return false;
  }
  temp_.Close();
  std::string text;
  if (!ReplaceFileSafely(tempPath_, target_, &text)) {
    Abandon();
    error = text.empty() ? replaceFailureText : text;
    return false;
  }
  tempPath_.clear();
  return true;
}

void FileRewrite::Abandon() noexcept {
  temp_.Close();
  if (!tempPath_.empty()) zfs::DeleteFile(tempPath_);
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
