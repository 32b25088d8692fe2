// first-frame WIDTHxHEIGHT LANGUAGE...: pictures the main window's first scene in a never-used
// home for each language on a monitor of that size, and keeps each distinct picture once in
// data/first-frames/ beside this program (where the program looks for them), numbered from 1.
// Each language's start runs in a process of its own with a new data folder; the GL shader cache
// is one of their own; all is removed afterwards: nothing of the user who builds is read or
// written. It needs no display: the window system is the headless one and the render backend
// draws off the screen.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/window/ShippedFirstFrame.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "render/RenderBackendManager.h"

extern char** environ;

namespace {

constexpr char kOneOption[] = "--one";

bool ParseSize(const std::string& text, int32_t* width, int32_t* height) {
  return std::sscanf(text.c_str(), "%dx%d", width, height) == 2 && *width > 0 && *height > 0;
}

// A new folder under TMPDIR; empty when none could be made.
std::string NewFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelvo-first-frame-XXXXXX";
  return mkdtemp(folder.data()) ? folder : std::string();
}

void RemoveFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// --one LANGUAGE WIDTHxHEIGHT OUT: one language's picture, in a data folder of its own.
int PictureOne(const std::string& language, const std::string& size, const std::string& out) {
  int32_t width = 0;
  int32_t height = 0;
  const std::string folder = NewFolder();
  if (!ParseSize(size, &width, &height) || folder.empty()) return 2;
  // Before anything reads it, and before any thread starts.
  setenv("LOCALAPPDATA", folder.c_str(), 1);
  std::string error;
  const bool made = MakeShippedFirstFrame(language, width, height, Utf8ToWide(out), &error);
  RenderBackendManager::WaitForStarts();
  if (made) {
    RemoveFolder(folder);
  } else {
    std::fprintf(stderr, "first-frame: %s %s: %s (its data folder is kept: %s)\n", language.c_str(),
                 size.c_str(), error.c_str(), folder.c_str());
  }
  std::fflush(nullptr);
  // As the program does: no teardown of the GPU driver and every library.
  std::_Exit(made ? 0 : 1);
}

bool RunChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == kOneOption) return PictureOne(argv[2], argv[3], argv[4]);
  int32_t width = 0;
  int32_t height = 0;
  if (argc < 3 || !ParseSize(argv[1], &width, &height)) {
    std::fprintf(stderr, "usage: first-frame WIDTHxHEIGHT LANGUAGE...\n");
    return 2;
  }
  const std::string work = NewFolder();
  if (work.empty()) {
    std::fprintf(stderr, "first-frame: cannot make a working folder\n");
    return 1;
  }
  // The languages' starts share a shader cache: the later ones compile nothing.
  setenv("XDG_CACHE_HOME", (work + "/cache").c_str(), 1);
  std::vector<std::string> distinct;
  for (int i = 2; i < argc; ++i) {
    const std::string out = work + "/" + argv[i] + ".bin";
    std::string bytes;
    if (!RunChild({argv[0], kOneOption, argv[i], argv[1], out}) ||
        !zfs::ReadWholeFile(Utf8ToWide(out), &bytes)) {
      std::fprintf(stderr, "first-frame: no picture for %s\n", argv[i]);
      RemoveFolder(work);
      return 1;
    }
    bool known = false;
    for (const std::string& d : distinct) known = known || d == bytes;
    if (!known) distinct.push_back(std::move(bytes));
  }
  RemoveFolder(work);
  const int32_t shortSide = std::min(width, height);
  // The earlier build's pictures go first: the numbers must run without a gap.
  for (int n = 1; zfs::IsRegularFile(ShippedFirstFramePath(shortSide, n)); ++n)
    zfs::DeleteFile(ShippedFirstFramePath(shortSide, n));
  zfs::CreateDirectories(zfs::ParentPath(ShippedFirstFramePath(shortSide, 1)));
  for (size_t i = 0; i < distinct.size(); ++i) {
    if (!zfs::WriteFileAtomic(ShippedFirstFramePath(shortSide, static_cast<int>(i) + 1),
                              distinct[i])) {
      std::fprintf(stderr, "first-frame: cannot write the pictures\n");
      return 1;
    }
  }
  return 0;
}
