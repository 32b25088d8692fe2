#include "dialogs/ChooserParent.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "dialogs/ChooserResultFile.h"
#include "dialogs/DialogScript.h"
#include "dialogs/FileDialogs.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/sys/System.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/linux/X11WindowSystem.h"

extern char** environ;

namespace {

constexpr double kBytesPerMb = 1024.0 * 1024.0;
constexpr int kSignalExitBase = 128;
constexpr int kFirstPrivateFd = 3;

ChooserService* g_installed = nullptr;  // UI thread

// Closes a descriptor at scope end.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

void LogLine(const std::string& line) {
  RuntimeLog& log = RuntimeLog::Instance();
  if (log.IsStarted()) log.WriteLine(line);
}

// The owner while its chooser runs: disabled (a second click or key would start a second
// chooser, and a dialog could not end until both had closed), marked as waiting for another
// program's modal window (kept under the chooser), and enabled with its focus back at the end.
class ChooserModality {
 public:
  ChooserModality(zwin::WindowSystem& system, zwin::WindowHandle owner)
      : system_(system), owner_(owner) {
    if (!system_.IsWindow(owner_)) return;
    hadFocus_ = system_.Focus() == owner_;
    disabled_ = system_.IsEnabled(owner_) && system_.Enable(owner_, false);
    marked_ = system_.BeginForeignModal(owner_);
  }
  ~ChooserModality() {
    if (!system_.IsWindow(owner_)) return;
    if (marked_) system_.EndForeignModal(owner_);
    if (!disabled_) return;
    system_.Enable(owner_, true);
    if (hadFocus_) system_.SetFocus(owner_);
  }
  ChooserModality(const ChooserModality&) = delete;
  ChooserModality& operator=(const ChooserModality&) = delete;

 private:
  zwin::WindowSystem& system_;
  zwin::WindowHandle owner_;
  bool hadFocus_ = false;
  bool disabled_ = false;
  bool marked_ = false;
};

// Waits for the child in the window loop until it ends, the owner goes away or a quit arrives;
// in the last two cases the child is killed. The exit status.
int WaitForChild(pid_t child, zwin::WindowHandle owner) {
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  const ScopedFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0u)));
  if (system && pidfd.Get() >= 0) {
    bool ended = false;
    const uint64_t watch = system->WatchFd(pidfd.Get(), [&ended] { ended = true; });
    const bool hadOwner = owner != 0 && system->IsWindow(owner);
    std::optional<ChooserModality> modality;
    if (hadOwner) modality.emplace(*system, owner);
    const bool noQuit =
        system->RunNested([&] { return ended || (hadOwner && !system->IsWindow(owner)); });
    modality.reset();
    system->UnwatchFd(watch);
    if (!ended) {
      LogLine(noQuit ? "filedlg owner window gone; chooser stopped"
                     : "filedlg quit; chooser stopped");
      ::kill(child, SIGKILL);
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return kSignalExitBase + SIGKILL;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return kSignalExitBase + WTERMSIG(status);
  return kChooserExitFailed;
}

bool ChooseOne(ChooserKind kind, zwin::WindowHandle owner, std::string suggested,
               std::u16string* path) {
  path->clear();
  ChooserRequest request;
  request.kind = kind;
  request.suggestedName = std::move(suggested);
  std::vector<std::u16string> paths;
  if (!ChooserService::Instance().Choose(owner, request, &paths) || paths.empty()) return false;
  *path = std::move(paths.front());
  return !path->empty();
}

}  // namespace

ChooserService& ChooserService::Instance() {
  static ChildChooserService real;
  return g_installed ? *g_installed : real;
}

void ChooserService::SetInstance(ChooserService* service) { g_installed = service; }

uint64_t NativeOwnerId(zwin::WindowHandle window) {
  auto* x11 = dynamic_cast<zwin::X11WindowSystem*>(zwin::WindowSystem::Current());
  return x11 && window != 0 ? x11->NativeId(window) : 0;
}

void LogFileDialogResources(const char* stage) {
  if (!RuntimeLog::Instance().IsStarted()) return;
  zsys::ProcessMemory memory;
  if (!zsys::QueryProcessMemory(&memory)) return;
  RuntimeLog::Instance().Printf("filedlg %s WS=%.1fMB Priv=%.1fMB GDI=%u USER=%u", stage,
                                static_cast<double>(memory.workingSet) / kBytesPerMb,
                                static_cast<double>(memory.privateBytes) / kBytesPerMb,
                                memory.gdiObjects, memory.userObjects);
}

bool ChildChooserService::Choose(zwin::WindowHandle owner, const ChooserRequest& asked,
                                 std::vector<std::u16string>* paths) {
  paths->clear();
  lastExit_ = -1;
  const std::u16string program =
      program_.empty() ? zsys::ExecutableFolder() + u"/" + Utf8ToWide(kChooserProgram) : program_;
  ChooserResultFile file;
  if (!file.Create()) {
    LogLine("filedlg no private result file; chooser not shown");
    return false;
  }
  ChooserRequest request = asked;
  request.owner = NativeOwnerId(owner);
  request.out = file.Path();
  if (request.language.empty()) request.language = CurrentUiLanguageCode();

  const std::string programUtf8 = WideToUtf8(program);
  std::vector<std::string> args = BuildChooserArgs(request);
  args.insert(args.begin(), programUtf8);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  LogFileDialogResources("before-oop");
  // The child inherits no descriptor but the standard three.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, kFirstPrivateFd);
  pid_t child = 0;
  const int spawnError =
      ::posix_spawn(&child, programUtf8.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) {
    LogLine("filedlg spawn failed err=" + std::to_string(spawnError) + "; no chooser");
    return false;
  }
  lastExit_ = WaitForChild(child, owner);
  LogFileDialogResources("after-oop");

  PickerResult result;
  const bool ok = lastExit_ == kChooserExitChosen && ReadPickerResultFile(file.Path(), &result) &&
                  !result.paths.empty();
  file.Remove();
  if (ok) *paths = std::move(result.paths);
  std::string line = "filedlg oop done exit=" + std::to_string(lastExit_);
  if (lastExit_ > kSignalExitBase)
    line += " (signal " + std::to_string(lastExit_ - kSignalExitBase) + ")";
  line += " paths=" + std::to_string(paths->size()) + " ok=" + (ok ? "1" : "0");
  if (result.skipped > 0) line += " skipped=" + std::to_string(result.skipped);
  LogLine(line);
  return ok;
}

bool RunOutOfProcessFilePicker(zwin::WindowHandle owner, std::string_view mode,
                               std::vector<std::u16string>* paths) {
  ChooserRequest request;
  request.kind = ChooserKind::AudioFiles;
  request.mode = mode.empty() ? std::string(kDefaultPickerMode) : std::string(mode);
  return ChooserService::Instance().Choose(owner, request, paths);
}

bool PromptImportM3uFile(zwin::WindowHandle owner, std::u16string* path) {
  return ChooseOne(ChooserKind::M3uImport, owner, {}, path);
}

bool PromptExportM3u8File(zwin::WindowHandle owner, std::u16string_view suggestedName,
                          std::u16string* path) {
  return ChooseOne(ChooserKind::M3u8Export, owner, WideToUtf8(suggestedName), path);
}

bool PromptFolder(zwin::WindowHandle owner, std::u16string* path) {
  return ChooseOne(ChooserKind::Folder, owner, {}, path);
}

bool PromptLibraryFolder(zwin::WindowHandle owner, const std::string& language,
                         std::u16string* path) {
  path->clear();
  if (std::optional<std::u16string> scripted = TakeScriptedChoice()) {
    *path = std::move(*scripted);
    return !path->empty();
  }
  ChooserRequest request;
  request.kind = ChooserKind::Folder;
  request.mode = std::string(kLibraryFolderMode);
  request.language = language;
  std::vector<std::u16string> paths;
  if (!ChooserService::Instance().Choose(owner, request, &paths) || paths.empty()) return false;
  *path = std::move(paths.front());
  return !path->empty();
}

bool PromptImageFile(zwin::WindowHandle owner, std::u16string* path) {
  return ChooseOne(ChooserKind::Image, owner, {}, path);
}

bool PromptSkinZipFile(zwin::WindowHandle owner, std::u16string* path) {
  return ChooseOne(ChooserKind::SkinZip, owner, {}, path);
}

bool RunFilePickerChildMode(int argc, char** argv, int* exitCode) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!ParseChooserArgs(args).picker) return false;
  const std::string program =
      WideToUtf8(zsys::ExecutableFolder()) + "/" + std::string(kChooserProgram);
  std::vector<char*> childArgv;
  childArgv.push_back(const_cast<char*>(program.c_str()));
  for (int i = 1; i < argc; ++i) childArgv.push_back(argv[i]);
  childArgv.push_back(nullptr);
  ::execv(program.c_str(), childArgv.data());
  std::fprintf(stderr, "zelvo: %s cannot be started\n", program.c_str());
  *exitCode = kChooserExitFailed;
  return true;
}
