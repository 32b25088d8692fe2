#include "foundation/DataFile.h"

#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"

namespace DataFile {

std::u16string TempPath(std::u16string_view path) {
  std::u16string temp(path);
  temp += kTempSuffix;
  return temp;
}

namespace {

bool Fail(const char* text, std::string& error) {
  if (text) error = text;
  return false;
}

}  // namespace

bool Save(std::u16string_view path, std::string_view text, const SaveErrorTexts& errorTexts,
          std::string& error) {
  const std::u16string parent = zfs::ParentPath(path);
  if (!parent.empty()) zfs::CreateDirectories(parent);
  // The old file is never deleted first: until the rename it stays complete, and after a failed
  // rename the temporary holds the new text.
  const std::u16string temp = TempPath(path);
  {
    zfs::File file;
    if (!file.Open(temp, zfs::OpenMode::CreateTruncate)) {
      return Fail(errorTexts.tempNotCreated, error);
    }
    if (!file.Write(text) || !file.Flush()) return Fail(errorTexts.notWritten, error);
  }
  // The rename gets a second try before the save counts as failed.
  if (!zfs::Rename(temp, path) && !zfs::Rename(temp, path)) {
    return Fail(errorTexts.notReplaced, error);
  }
  return true;
}

bool Read(std::u16string_view path, std::string* text) {
  return zfs::ReadWholeFile(path, text) ||
         (!zfs::Exists(path) && zfs::ReadWholeFile(TempPath(path), text));
}

}  // namespace DataFile
