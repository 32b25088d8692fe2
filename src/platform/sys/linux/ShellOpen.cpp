#include "platform/sys/ShellOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "lib/dbus/FileManager1.h"
#include "lib/text/Utf.h"

extern char** environ;

namespace zsys {

namespace {

constexpr char kOpener[] = "xdg-open";
constexpr int kFirstPrivateFd = 3;

ShellCalls g_calls;  // UI thread

bool SpawnDetached(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The opener inherits no descriptor but the standard three.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, kFirstPrivateFd);
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  // Reaped on a thread of its own, so no zombie stays and nobody waits.
  std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
  return true;
}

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
