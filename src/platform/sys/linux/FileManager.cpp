#include "platform/sys/FileManager.h"

#include "lib/dbus/FileManager1.h"
#include "lib/text/PathBytes.h"
#include "platform/sys/ProcessWait.h"

namespace zsys {

namespace {

constexpr char kOpener[] = "xdg-open";

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string FileUri(std::u16string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Escaping goes by byte, not by character: a space becomes %20 and the byte 0xC3 becomes %C3.
  // Slashes stay, as they separate folders.
  for (unsigned char c : PathToBytes(path)) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

bool RevealInFileManager(std::u16string_view path) {
  if (path.empty()) return false;
  return zdbus::ShowItemsInFileManager({FileUri(path)});
}

bool OpenFolderInFileManager(std::u16string_view folder) {
  if (folder.empty()) return false;
  return SpawnDetached({kOpener, PathToBytes(folder)});
}

}  // namespace zsys
