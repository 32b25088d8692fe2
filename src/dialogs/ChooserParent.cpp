#include "dialogs/ChooserParent.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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
#include "foundation/AppDataDir.h"
#include "foundation/DataFile.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/sys/System.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/linux/X11WindowSystem.h"

extern char** environ;

namespace {

constexpr double kBytesPerMb = 1024.0 * 1024.0;
constexpr int kSignalExitBase = 128;
constexpr int kFirstPrivateFd = 3;
// The lines of one chooser's stderr (GTK's warnings mostly) that reach the runtime log.
constexpr int kChildLogLines = 16;
constexpr size_t kChildLineBytes = 400;
// The file in the data folder that holds the folder the last chooser was left in.
constexpr char16_t kLastFolderFile[] = u"chooser-folder.txt";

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

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

// The child's stderr, read from a pipe into the runtime log (its first lines, each once), so that
// GTK's warnings never reach the player's own stderr.
class ChildStderr {
 public:
  // Without a window loop to read it in, the child keeps the player's stderr.
  explicit ChildStderr(bool read) {
    if (!read) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_ = fds[0];
    write_ = fds[1];
    ::fcntl(read_, F_SETFL, ::fcntl(read_, F_GETFL) | O_NONBLOCK);
  }
  ~ChildStderr() {
    if (read_ >= 0) ::close(read_);
    CloseWriteEnd();
  }
  ChildStderr(const ChildStderr&) = delete;
  ChildStderr& operator=(const ChildStderr&) = delete;

  int ReadEnd() const { return read_; }
  int WriteEnd() const { return write_; }
  void CloseWriteEnd() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }
  enum class Read { kSome, kNothing, kEnd };
  // Takes what can be read without waiting; at the end, the last unfinished line too.
  Read Take() {
    char buffer[4096];
    const ssize_t n = ::read(read_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return Read::kSome;
    if (n < 0 && errno == EAGAIN) return Read::kNothing;
    if (n <= 0) {
      Flush();
      return Read::kEnd;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        Flush();
      } else if (line_.size() < kChildLineBytes) {
        line_ += buffer[i];
      }
    }
    return Read::kSome;
  }
  // Takes all there is now.
  void Drain() {
    while (Take() == Read::kSome) {
    }
  }

 private:
  void Flush() {
    const bool blank = line_.find_first_not_of(" \t\r") == std::string::npos;
    if (!blank && logged_ < kChildLogLines) {
      ++logged_;
      LogLine("filedlg " + line_);
    }
    line_.clear();
  }

  int read_ = -1;
  int write_ = -1;
  std::string line_;
  int logged_ = 0;
};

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
int WaitForChild(pid_t child, zwin::WindowHandle owner, ChildStderr& errors) {
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  const ScopedFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0u)));
  const bool reading = errors.ReadEnd() >= 0;
  if (system && pidfd.Get() >= 0) {
    bool ended = false;
    const uint64_t watch = system->WatchFd(pidfd.Get(), [&ended] { ended = true; });
    uint64_t errorWatch = 0;
    if (reading) {
      errorWatch = system->WatchFd(errors.ReadEnd(), [&] {
        if (errors.Take() == ChildStderr::Read::kEnd) system->UnwatchFd(errorWatch);
      });
    }
    const bool hadOwner = owner != 0 && system->IsWindow(owner);
    std::optional<ChooserModality> modality;
    if (hadOwner) modality.emplace(*system, owner);
    const bool noQuit =
        system->RunNested([&] { return ended || (hadOwner && !system->IsWindow(owner)); });
    modality.reset();
    system->UnwatchFd(watch);
    if (reading) system->UnwatchFd(errorWatch);
    if (!ended) {
      LogLine(noQuit ? "filedlg owner window gone; chooser stopped"
                     : "filedlg quit; chooser stopped");
      ::kill(child, SIGKILL);
    }
  }
  int status = 0;
  const bool reaped = [&] {
    while (::waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }();
  // The rest of what it wrote (a process it started may still hold the pipe: never waited for).
  if (reading) errors.Drain();
  if (!reaped) return kSignalExitBase + SIGKILL;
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

// The folder a chooser leaves the user in: a chosen folder itself, else the folder of the first
// chosen file.
std::string FolderOfChoice(ChooserKind kind, const std::u16string& first) {
  std::string path = PathToBytes(first);
  if (kind != ChooserKind::Folder) {
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
  }
  return path;
}

void KeepLastChooserFolder(const std::u16string& file, const std::string& folder) {
  if (file.empty() || !IsFolder(folder) || LastChooserFolder(file) == folder) return;
  std::string error;
  if (!DataFile::Save(file, folder + "\n", {}, error))
    LogLine("filedlg last folder not kept: " + error);
}

}  // namespace

std::u16string LastChooserFolderFile() { return GetAppDataDir(false) + u"/" + kLastFolderFile; }

std::string LastChooserFolder(const std::u16string& file) {
  std::string text;
  if (file.empty() || !DataFile::Read(file, &text)) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return IsFolder(text) ? text : std::string();
}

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
  // The chooser ends with the player however the player ends (a signal, a kill).
  request.parent = static_cast<uint64_t>(::getpid());
  request.out = file.Path();
  if (request.language.empty()) request.language = CurrentUiLanguageCode();
  const std::u16string lastFolderFile =
      lastFolderFile_.empty() ? LastChooserFolderFile() : lastFolderFile_;
  if (request.folder.empty()) request.folder = LastChooserFolder(lastFolderFile);

  const std::string programUtf8 = PathToBytes(program);
  std::vector<std::string> args = BuildChooserArgs(request);
  args.insert(args.begin(), programUtf8);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  LogFileDialogResources("before-oop");
  const int64_t opened = FileClockNowNs();
  // The child inherits no descriptor but the standard three; its stderr goes to the log.
  ChildStderr errors(zwin::WindowSystem::Current() != nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (errors.WriteEnd() >= 0) posix_spawn_file_actions_adddup2(&actions, errors.WriteEnd(), 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, kFirstPrivateFd);
  pid_t child = 0;
  const int spawnError =
      ::posix_spawn(&child, programUtf8.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  errors.CloseWriteEnd();
  if (spawnError != 0) {
    LogLine("filedlg spawn failed err=" + std::to_string(spawnError) + "; no chooser");
    return false;
  }
  lastExit_ = WaitForChild(child, owner, errors);
  LogFileDialogResources("after-oop");

  PickerResult result;
  bool ok = lastExit_ == kChooserExitChosen && ReadPickerResultFile(file.Path(), &result) &&
            !result.paths.empty();
  file.Remove();
  // A folder is taken only when it is one, and was there when the chooser opened (the chooser
  // checks it too; nothing else may make the player take a folder that was made for it).
  if (ok && request.kind == ChooserKind::Folder) {
    const FolderRefusal why = CheckChosenFolder(PathToBytes(result.paths.front()), opened);
    if (why != FolderRefusal::kNone) {
      LogLine(std::string("filedlg folder refused: ") +
              (why == FolderRefusal::kMadeLater ? "made after the chooser opened" : "no folder"));
      ok = false;
    }
  }
  if (ok) {
    *paths = std::move(result.paths);
    KeepLastChooserFolder(lastFolderFile, FolderOfChoice(request.kind, paths->front()));
  }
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
      PathToBytes(zsys::ExecutableFolder()) + "/" + std::string(kChooserProgram);
  std::vector<char*> childArgv;
  childArgv.push_back(const_cast<char*>(program.c_str()));
  for (int i = 1; i < argc; ++i) childArgv.push_back(argv[i]);
  childArgv.push_back(nullptr);
  ::execv(program.c_str(), childArgv.data());
  std::fprintf(stderr, "zelvo: %s cannot be started\n", program.c_str());
  *exitCode = kChooserExitFailed;
  return true;
}
