#include "platform/sys/ShellOpen.h"

#include "lib/dbus/FileManager1.h"
#include "lib/text/Utf.h"
#include "platform/sys/ProcessWait.h"

namespace zsys {

namespace {

constexpr char kOpener[] = "xdg-open";

ShellCalls g_calls;  // UI thread

bool Spawn(const std::vector<std::string>& argv) {
  return g_calls.spawn ? g_calls.spawn(argv) : SpawnDetached(argv);
}

bool ShowItems(const std::vector<std::string>& uris) {
  return g_calls.showItems ? g_calls.showItems(uris) : zdbus::ShowItemsInFileManager(uris);
}

// A path the desktop may be handed: absolute, so it is never read as an option or an address.
std::string AbsoluteFileUri(std::u16string_view path) {
  return !path.empty() && path.front() == u'/' ? FileUri(path) : std::string();
}

}  // namespace

void SetShellCalls(ShellCalls calls) { g_calls = std::move(calls); }

bool ShellOpenFolder(std::u16string_view folder) {
  const std::string uri = AbsoluteFileUri(folder);
  return !uri.empty() && Spawn({kOpener, uri});
}

bool ShellShowItemInFolder(std::u16string_view file) {
  const std::string uri = AbsoluteFileUri(file);
  if (uri.empty()) return false;
  if (ShowItems({uri})) return true;
  std::u16string folder(file);
  const size_t slash = folder.find_last_of(u'/');
  folder.resize(slash == 0 ? 1 : slash);
  return ShellOpenFolder(folder);
}

}  // namespace zsys
