// Zelvo's console front end: plays files and M3U lists through the play queue, the engine and
// the audio output, printing the engine's banner and progress line.
//
//   zelvo [--list-devices] [--device ID] [--exclusive] [--mode N] [--dsd dop|native|pcm]
//         [--dsd-rate HZ] [--crossfade] [--fade-in] [--start SECONDS] files...
//   zelvo --tags files...
//   zelvo --set-tag key=value [--set-tag key=value...] files...
//   zelvo [--eq PRESET] [--crossfeed 0|1|2] [--lua FILE] [--replaygain off|track|album] files...
//   zelvo --rg-scan [--write-tags] files...
//   zelvo --list-scripts
//   zelvo --resolve [--lang CODE] files...
//   zelvo --scan [--watch] folders...
//   zelvo --cover-probe FILE [--cycle N] [--current PICTURE] [--target any|album|artist]
//         [--artist A] [--album B]
//   zelvo --cover-cache-clear all|jpeg|dds
//   zelvo --cover FILE [--artist A] [--album B] [--next N] [--out OUT.png] [--thumbnail OUT.png]
//         [--offline]
//   zelvo --store-search TERM [--out OUT.png]
//   zelvo --demo-window [SKIN] [--screenshot OUT.png]
//   zelvo --panes [--skin PATH] [--lang CODE] [--answer yes|no] [--do STEP]...
//         [--screenshot OUT.png]
//   zelvo --dialog NAME [--page N] [--do STEP]... [--dark|--light] [--lang CODE]
//         [--screenshot OUT.png]
//   zelvo --cd-lookup [DRIVE] [--offline]
//   zelvo --tag-lookup TITLE [ARTIST]
//   zelvo --lyrics FILE [--artist A] [--title T] [--album B] [--online] [--offline]
//         [--nudge SECONDS] [--save-lrc]
// With a display and nothing but tracks, --skin, --screenshot and --after on the command line the
// skinned main window opens instead (app/SkinWindowMain.h); --console forces the console front
// end with any of the options above.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/console/ConsoleCdLookup.h"
#include "app/console/ConsoleCovers.h"
#include "app/console/ConsoleDsp.h"
#include "app/console/ConsoleLyrics.h"
#include "app/console/ConsolePlayback.h"
#include "app/console/ConsoleQueue.h"
#include "app/console/ConsoleResolve.h"
#include "app/console/ConsoleScan.h"
#include "app/console/ConsoleStartWatch.h"
#include "app/console/ConsoleStoreSearch.h"
#include "app/console/ConsoleTagLookup.h"
#include "app/console/ConsoleTags.h"
#include "app/console/ConsoleTransitions.h"
#include "app/console/ConsoleUsageText.h"
#include "app/console/DemoWindow.h"
#include "app/session/InterfaceLanguage.h"
#include "app/session/RelaunchMode.h"
#include "app/window/LuaScriptFolders.h"
#include "app/window/PaneHost.h"
#include "app/window/PanesDriver.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/DialogScript.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/TagEditorDialog.h"
#include "engine/EngineText.h"
#include "engine/Player.h"
#include "foundation/AppDataDir.h"
#include "foundation/DataFile.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "foundation/StartupTrace.h"
#include "foundation/ThreadPool.h"
#include "image/Bc7Decoder.h"
#include "lib/sqlite/Database.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "media/FFmpegLogRoute.h"
#include "metadata/FileRewrite.h"
#include "output/RenderDevices.h"
#include "platform/audio/AudioEndpoint.h"
#include "platform/fs/FileSystem.h"
#include "platform/gpu/GlContext.h"
#include "platform/sys/System.h"
#include "platform/sys/TerminationSignals.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "render/RenderBackendManager.h"

namespace {

// The program's whole shutdown budget; the engine stop shares it.
constexpr int32_t kShutdownBudgetMs = 100;
// A console run stopped by Ctrl-C or a termination signal ends with this.
constexpr int kInterruptedStatus = 130;
constexpr char kNullDevice[] = "null";
constexpr uint32_t kMinDsdToPcmRate = 8000;
constexpr uint32_t kMaxDsdToPcmRate = 1536000;

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

struct Options {
  bool listDevices = false;
  bool listScripts = false;  // the Lua scripts the menus list, as "dsp|ui<TAB>path" lines
  ConsoleOutputOptions output;
  PlayMode mode = PlayMode::Sequential;
  bool tags = false;
  std::vector<std::string> setTags;
  ConsoleDspOptions dsp;
  ConsoleTransitionOptions transitions;
  ConsoleLyricsOptions lyrics;
  bool resolve = false;
  bool scan = false;
  bool watch = false;
  std::string language;  // --lang CODE; empty: the language the settings choose
  ConsoleCoverOptions covers;
  bool storeSearch = false;
  std::string storeTerm;
  std::string outPath;
  bool cdLookup = false;
  bool offline = false;
  bool tagLookup = false;
  std::vector<std::string> files;
};

// One line of a command-line error on stderr.
void PrintError(const std::string& text) { std::fprintf(stderr, "zelvo: %s\n", text.c_str()); }

// The language the console speaks from the start, so that a wrong command line is told in it:
// the one --lang names anywhere on the line, else the settings'
// choice (the user's locale for "system").
void ApplyCommandLineLanguage(int argc, char** argv) {
  std::string given;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--lang" && i + 1 < argc) given = argv[i + 1];
  }
  SettingsStore settingsStore;
  AppSettings settings;
  settingsStore.Load(settings);
  ApplyInterfaceLanguage(settings, given);
}

// Words after a lead, wrapped before kUsageWidth columns; continued lines are indented under the
// first word.
constexpr size_t kUsageWidth = 100;
void PrintWrapped(std::FILE* to, const std::string& lead, const std::vector<std::string>& words) {
  const std::string indent(ConsoleColumns(lead), ' ');
  std::string line = lead;
  for (const std::string& word : words) {
    if (line.size() > lead.size() &&
        ConsoleColumns(line) + 1 + ConsoleColumns(word) > kUsageWidth) {
      std::fprintf(to, "%s\n", line.c_str());
      line = indent;
    }
    line += ' ';
    line += word;
  }
  std::fprintf(to, "%s\n", line.c_str());
}

// One command form after its prefix, its placeholders in the interface language, wrapped before
// kUsageWidth columns between its parts (a bracketed group stays whole) and where the form has a
// line break; continued lines start under the part after the program's name.
void PrintUsageForm(std::FILE* to, const std::string& prefix, std::string_view form) {
  const std::string text = LocalizeUsagePlaceholders(form);
  const std::string_view program = std::string_view(text).substr(0, text.find(' '));
  const std::string indent(ConsoleColumns(prefix) + ConsoleColumns(program) + 1, ' ');
  std::string line = prefix;
  bool lineStart = true;
  std::string part;
  const auto endLine = [&] {
    std::fprintf(to, "%s\n", line.c_str());
    line = indent;
    lineStart = true;
  };
  const auto place = [&] {
    if (part.empty()) return;
    if (!lineStart && ConsoleColumns(line) + 1 + ConsoleColumns(part) > kUsageWidth) endLine();
    if (!lineStart) line += ' ';
    line += part;
    part.clear();
    lineStart = false;
  };
  int depth = 0;
  for (const char c : text) {
    depth += c == '[' ? 1 : c == ']' ? -1 : 0;
    if (c == '\n') {
      place();
      endLine();
    } else if (c == ' ' && depth == 0) {
      place();
    } else {
      part += c;
    }
  }
  place();
  std::fprintf(to, "%s\n", line.c_str());
}

// Every option the program takes; --help prints it to stdout, a wrong command line to stderr. The
// steps of --panes and the dialogs of --dialog come from the tables the program runs them by.
void PrintUsage(std::FILE* to) {
  // The command forms are written as they are typed, with their placeholders, the lead ("usage:")
  // and the notes in the interface language; the forms are indented under the lead's width.
  const std::string lead = LocalizeUtf8("console.usage.lead");
  const std::string indent(ConsoleColumns(lead) + 1, ' ');
  bool first = true;
  const auto forms = [&](std::initializer_list<std::string_view> list) {
    for (const std::string_view form : list) {
      PrintUsageForm(to, first ? lead + " " : indent, form);
      first = false;
    }
  };
  forms({
      "zelvo [--skin PATH] [--show playlist,eq,lyrics] [--screenshot OUT.png [--after 2s]] "
      "files...",
      "zelvo --console [--list-devices] [--device ID] [--exclusive] [--mode N] files...",
      "zelvo [--console] --tags files...",
      "zelvo --set-tag key=value [--set-tag key=value...] files...",
      "zelvo --rg-scan [--write-tags] files...",
      "zelvo --list-scripts",
      "zelvo --resolve [--lang CODE] files...",
      "zelvo --scan [--watch] folders...",
      "zelvo --cover-probe FILE [--cycle N] [--current PICTURE] [--target any|album|artist] "
      "[--artist A] [--album B]",
      "zelvo --cover-cache-clear all|jpeg|dds",
      "zelvo --cover FILE [--artist A] [--album B] [--next N] [--out OUT.png] "
      "[--thumbnail OUT.png] [--offline]",
      "zelvo --list-cover PATH --kind artist|album|folder|auto [--artist A] [--album B] "
      "[--size 64|128|256|512] [--refetch N] [--out OUT.png] [--offline]",
      "zelvo --user-cover KEY IMAGE",
      "zelvo --clear-user-cover KEY",
      "zelvo --store-search TERM [--out OUT.png]",
      "zelvo --demo-window [SKIN] [--screenshot OUT.png]",
      "zelvo --panes [--skin PATH] [--lang CODE] [--answer yes|no] [--do STEP]... "
      "[--screenshot OUT.png]",
  });
  std::vector<std::string> steps;
  for (const std::string_view form : PanesDriverStepForms())
    steps.push_back(LocalizeUsagePlaceholders(form));
  PrintWrapped(to, indent + "      " + LocalizeUtf8("console.usage.steps"), steps);
  forms(
      {"zelvo --dialog NAME [--page N] [--do STEP]... [--dark|--light] [--lang CODE] "
       "[--screenshot OUT.png]"});
  std::vector<std::string> dialogs;
  for (const DialogScriptEntry& entry : DialogScriptTable()) {
    std::string name = entry.name;
    if (entry.argsForm) {
      // Appended piece by piece: GCC 12 at -O3 takes `" " + std::string` for an overlapping copy.
      name += ' ';
      name += LocalizeUsagePlaceholders(entry.argsForm);
    }
    dialogs.push_back(name + (&entry == &DialogScriptTable().back() ? "" : ","));
  }
  PrintWrapped(to, indent + "      " + LocalizeUtf8("console.usage.names"), dialogs);
  forms({
      "zelvo --cd-lookup [DRIVE] [--offline]",
      "zelvo --tag-lookup TITLE [ARTIST]",
      "zelvo --lyrics FILE [--artist A] [--title T] [--album B] [--online] [--offline] "
      "[--nudge SECONDS] [--save-lrc]",
      "zelvo --zelvo-relaunch-after-pid=N",
      "zelvo --pick-audio-files|--pick-m3u|--save-m3u8|--pick-folder|--pick-image|\n"
      "--pick-skin-zip|--save-log-zip [--owner=0xWINDOW] [--out=FILE] [--mode=open|add|insert] "
      "[--name=NAME] [--lang=CODE] [--folder=PATH]",
      "zelvo --help",
  });
  for (const char* note : {"console.usage.dsp", "console.usage.mode", "console.usage.dsd",
                           "console.usage.transitions", "console.usage.language"}) {
    std::vector<std::string> words;
    std::istringstream text(LocalizeUtf8(note));
    for (std::string word; text >> word;) words.push_back(word);
    PrintWrapped(to, " ", words);
  }
}

bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

// 0 (automatic) or a DSD-to-PCM rate from 8000 to 1536000 Hz.
bool ParseDsdRate(const std::string& text, uint32_t& rate) {
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (v != 0 && (v < kMinDsdToPcmRate || v > kMaxDsdToPcmRate)) return false;
  rate = v;
  return true;
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    bool ok = true;
    // The lyrics options come first: --artist, --album and --offline are read there and shared
    // with the cover commands and the CD lookup below.
    if (ParseConsoleDspOption(argc, argv, i, o.dsp, ok) ||
        ParseConsoleTransitionOption(argc, argv, i, o.transitions, ok) ||
        ParseConsoleLyricsOption(argc, argv, i, o.lyrics, ok) ||
        ParseConsoleCoverOption(argc, argv, i, o.covers, ok)) {
      if (!ok) return false;
    } else if (a == "--list-devices") {
      o.listDevices = true;
    } else if (a == "--list-scripts") {
      o.listScripts = true;
    } else if (a == "--exclusive") {
      o.output.exclusive = true;
    } else if (a == "--device") {
      if (i + 1 >= argc) {
        PrintError(LocalizeUtf8("console.arg.device", {"--device"}));
        return false;
      }
      o.output.deviceGiven = true;
      o.output.device = argv[++i];
    } else if (a == "--dsd") {
      if (i + 1 >= argc || !ParseConsoleDsdMode(argv[i + 1], o.output.dsdMode)) {
        PrintError(LocalizeUtf8("console.arg.dsd", {"--dsd"}));
        return false;
      }
      ++i;
      o.output.dsdModeGiven = true;
    } else if (a == "--dsd-rate") {
      if (i + 1 >= argc || !ParseDsdRate(argv[++i], o.output.dsdRate)) {
        PrintError(LocalizeUtf8("console.arg.dsd_rate", {"--dsd-rate"}));
        return false;
      }
      o.output.dsdRateGiven = true;
    } else if (a == "--mode") {
      const std::string n = i + 1 < argc ? argv[++i] : "";
      if (n.size() != 1 || n[0] < '0' || n[0] > '3') {
        PrintError(LocalizeUtf8("console.arg.mode", {"--mode"}));
        return false;
      }
      o.mode = static_cast<PlayMode>(n[0] - '0');
    } else if (a == "--tags") {
      o.tags = true;
    } else if (a == "--set-tag") {
      if (i + 1 >= argc) {
        PrintError(LocalizeUtf8("console.arg.key_value", {"--set-tag"}));
        return false;
      }
      o.setTags.push_back(argv[++i]);
    } else if (a == "--resolve") {
      o.resolve = true;
    } else if (a == "--scan") {
      o.scan = true;
    } else if (a == "--watch") {
      o.watch = true;
    } else if (a == "--lang") {
      if (i + 1 >= argc) {
        PrintError(LocalizeUtf8("console.arg.lang", {"--lang"}));
        return false;
      }
      o.language = argv[++i];
    } else if (a == "--store-search") {
      if (i + 1 >= argc) {
        PrintError(LocalizeUtf8("console.arg.search_term", {"--store-search"}));
        return false;
      }
      o.storeSearch = true;
      o.storeTerm = argv[++i];
    } else if (a == "--cd-lookup") {
      o.cdLookup = true;
    } else if (a == "--tag-lookup") {
      o.tagLookup = true;
    } else if (a == "--offline") {
      o.offline = true;
    } else if (a == "--out") {
      if (i + 1 >= argc) {
        PrintError(LocalizeUtf8("console.arg.file_name", {"--out"}));
        return false;
      }
      o.outPath = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      PrintError(LocalizeTerminal("console.arg.unknown_option", {a}));
      return false;
    } else {
      o.files.push_back(a);
    }
  }
  if (o.lyrics.artistGiven) o.covers.artist = o.lyrics.artist;
  if (o.lyrics.albumGiven) o.covers.album = o.lyrics.album;
  if (o.lyrics.offline) o.offline = true;
  return true;
}

void ListDevices() {
  const std::string systemDefault = LocalizeUtf8("dlg.device_info.default_device");
  for (const RenderDeviceEntry& d : EnumerateRenderDevices()) {
    const std::string id = d.id.empty() ? systemDefault : TerminalText(WideToUtf8(d.id));
    // The id padded to 32 columns, however many bytes its characters take.
    std::printf("%s%s %s\n", id.c_str(),
                std::string(32 - std::min<size_t>(32, ConsoleColumns(id)), ' ').c_str(),
                TerminalText(WideToUtf8(d.name)).c_str());
  }
}

// True when the device the output will use is ALSA's null sink (no sound hardware).
bool PlaysToNullDevice(const std::string& chosen) {
  std::shared_ptr<zaudio::Endpoint> ep;
  if (!chosen.empty()) {
    if (zaudio::Succeeded(zaudio::DeviceEnumerator::Instance().GetDevice(Utf8ToWide(chosen), &ep)))
      return chosen == kNullDevice;
    std::fprintf(stderr, "zelvo: %s\n", LocalizeTerminal("console.no_device", {chosen}).c_str());
  }
  if (zaudio::Failed(zaudio::DeviceEnumerator::Instance().GetDefaultEndpoint(&ep)) || !ep)
    return false;
  return WideToUtf8(ep->Id()) == kNullDevice;
}

// --demo-window [SKIN] [--screenshot OUT.png]; false on anything else after it.
bool ParseDemoWindow(int argc, char** argv, std::string& skin, std::string& screenshot) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--screenshot" && i + 1 < argc && screenshot.empty()) {
      screenshot = argv[++i];
    } else if (!a.starts_with("--") && skin.empty()) {
      skin = a;
    } else {
      return false;
    }
  }
  return true;
}

// From here on a store that a run without a window could not read (kept aside, or passed over) is
// named on stderr as it is met (one met before at once), and kept in the data folder's list for the
// next start of the window, whose start-up message names it too.
void NameUnreadableStoresOnStderr() {
  DataFile::SetUnreadableHandler([](const std::u16string& path, DataFile::NoteKind kind) {
    // A store made again in the damaged one's place (a library a scan rebuilt) is told so.
    const bool remade = kind == DataFile::NoteKind::Remade ||
                        kind == DataFile::NoteKind::Refilled ||
                        kind == DataFile::NoteKind::RemadeEmpty;
    std::fprintf(
        stderr, "zelvo: %s: %s\n", TerminalText(PathToBytes(path)).c_str(),
        LocalizeUtf8(remade ? "console.store_remade" : "console.store_unreadable").c_str());
    std::fflush(stderr);
    DataFile::KeepUnreadableForNextStart(GetAppDataDir(false), path, kind);
  });
}

}  // namespace

// The console front end with the arguments after the program name.
int RunConsole(int argc, char** argv);

// Whether the window can open: a display is named and answers. Otherwise one line says so.
bool DisplayAvailable() {
  const char* display = std::getenv("DISPLAY");
  std::string why;
  if (display && *display && zwin::X11WindowSystem::Available(&why)) return true;
  SettingsStore settingsStore;
  AppSettings settings;
  settingsStore.Load(settings);
  ApplyInterfaceLanguage(settings);
  std::printf("%s\n", LocalizeUtf8("console.no_display").c_str());
  return false;
}

int main(int argc, char** argv) {
  // Before anything heavy: no SIGINT, SIGTERM or SIGHUP meets the process without its handler.
  zsys::InstallTerminationHandlers();
  zsys::MergeFreedBlocksAsFreed();
  // While this is the only thread, for every road that draws (window, panes, dialogs, demo).
  zgpu::GlContext::PrepareEnvironment();
  MarkStartupStep("main");
  if (AsksForHelp(argc, argv)) {
    ApplyCommandLineLanguage(argc, argv);
    PrintUsage(stdout);
    return 0;
  }
  // A relaunch helper does its work before anything else is set up.
  int relaunchCode = 0;
  if (RunRelaunchAfterPidMode(std::vector<std::string>(argv + 1, argv + argc), &relaunchCode,
                              SystemRelaunchServices()))
    return relaunchCode;
  if (RunFilePickerChildMode(argc, argv, &relaunchCode)) return relaunchCode;  // dialogs
  // Whatever way main returns, a GPU start still running finishes first (see WaitForStarts).
  struct RenderStartsJoin {
    ~RenderStartsJoin() { RenderBackendManager::WaitForStarts(); }
  } const joinRenderStarts;
  Bc7DecodeHook.store(&DecodeBc7ImageHook);
  RouteFFmpegLogToRuntimeLog();
  if (argc >= 2 && std::strcmp(argv[1], "--console") == 0) {
    argv[1] = argv[0];
    return RunConsole(argc - 1, argv + 1);
  }
  if (argc < 2 ||
      (std::strcmp(argv[1], "--demo-window") != 0 && std::strcmp(argv[1], "--dialog") != 0)) {
    SkinWindowOptions window;
    std::string refusal;
    if (ParseSkinWindowArgs(argc, argv, window, &refusal)) {
      if (DisplayAvailable()) return RunSkinWindow(window);
      // Without a display the console plays the tracks as before.
      std::vector<char*> args{argv[0]};
      for (std::string& f : window.files) args.push_back(f.data());
      args.push_back(nullptr);
      return RunConsole(static_cast<int>(args.size()) - 1, args.data());
    }
    if (!refusal.empty()) {
      // A window option whose value could not be read is named, in the language the run speaks.
      ApplyCommandLineLanguage(argc, argv);
      PrintError(FailureText(refusal));
      return 2;
    }
  }
  return RunConsole(argc, argv);
}

int RunConsole(int argc, char** argv) {
  // Before any argument is read: a wrong one is told in the language the run speaks.
  ApplyCommandLineLanguage(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--panes") == 0) {
    PanesDriverOptions panes;
    if (!ParsePanesDriverArgs(std::vector<std::string>(argv + 2, argv + argc), &panes, stderr)) {
      PrintUsage(stderr);
      return 2;
    }
    return RunPanesDriver(panes, stdout, stderr);
  }
  // A dialog of its own with its steps (dialogs/DialogScript.h); the settings dialog reads and
  // writes the settings through the application object, as in the running program.
  if (argc >= 2 && std::strcmp(argv[1], "--dialog") == 0) {
    // The texts are in the user's language unless --lang names one.
    bool languageGiven = false;
    for (int i = 2; i < argc; ++i) languageGiven |= std::strcmp(argv[i], "--lang") == 0;
    if (!languageGiven) {
      AppSettings settings;
      SettingsStore().Load(settings);
      SetUiLanguage(settings.uiLanguage);
    }
    NameUnreadableStoresOnStderr();
    std::unique_ptr<SkinApp> app;
    const auto application = [&app]() -> SkinApp& {
      app = std::make_unique<SkinApp>();
      app->LoadSettings();
      return *app;
    };
    SetSettingsDialogScriptHost([&application] { return application().MakeSettingsHost(); });
    // The tag editor sees the user's media library as the window's does.
    SetTagEditorScriptHost([&application] {
      SkinApp& a = application();
      a.Browser();
      a.Panes()->OpenUserData();
      return a.MakeTagEditorHost();
    });
    int code = 0;
    {
      // A dialog's thread is a window's: it never waits for a library another process holds.
      const zsqlite::NeverWaitOnThisThread uiThread;
      code = RunDialogMode(argc, argv, [] { PrintUsage(stderr); });
    }
    SetSettingsDialogScriptHost(nullptr);
    SetTagEditorScriptHost(nullptr);
    return code;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--demo-window") == 0) {
    std::string skin;
    std::string screenshot;
    if (!ParseDemoWindow(argc, argv, skin, screenshot)) {
      PrintUsage(stderr);
      return 2;
    }
    const zsqlite::NeverWaitOnThisThread uiThread;  // a window's thread
    return RunDemoWindow(skin, screenshot);
  }
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    PrintUsage(stderr);
    return 2;
  }
  {
    // The language the window would speak, or the one --lang asks for.
    SettingsStore settingsStore;
    AppSettings settings;
    settingsStore.Load(settings);
    ApplyInterfaceLanguage(settings, o.language);
  }
  // (Once the language is known: a store met before is named now.)
  NameUnreadableStoresOnStderr();
  // Tag saves journal their temporaries here as in the window, and what an earlier run's save
  // stopped by a kill left goes, whatever this run does.
  OpenRewriteJournal(zfs::JoinPath(GetAppDataDir(false), kRewriteJournalName));
  if (o.tags) return RunTagsCommand(o.files);
  if (!o.setTags.empty()) return RunSetTagCommand(o.setTags, o.files);
  if (o.dsp.replayGainScan) return RunReplayGainScan(o.files, o.dsp.writeTags);
  if (o.resolve) return RunResolveCommand(o.language.empty() ? "system" : o.language, o.files);
  if (HasConsoleCoverCommand(o.covers)) {
    o.covers.outPath = o.outPath;
    o.covers.offline = o.offline;
    return RunConsoleCoverCommand(o.covers);
  }
  if (o.tagLookup) {
    if (o.files.empty()) {
      PrintError(LocalizeUtf8("console.arg.title", {"--tag-lookup"}));
      return 2;
    }
    SettingsStore settingsStore;
    AppSettings settings;
    settingsStore.Load(settings);
    TagLookupConfig config;
    config.musicBrainzBase = settings.webServices.musicBrainz;
    config.musicStoreBase = settings.webServices.musicStore;
    config.contactUrl = settings.webServices.contactUrl;
    const int status =
        RunTagLookupCommand(config, o.files[0], o.files.size() > 1 ? o.files[1] : "");
    ThreadPool::Instance().Shutdown();
    return status;
  }
  if (o.cdLookup) {
    SettingsStore settingsStore;
    AppSettings settings;
    settingsStore.Load(settings);
    CdMetadataConfig config;
    config.musicBrainzBase = settings.webServices.musicBrainz;
    config.cddbBase = settings.webServices.cddb;
    config.contactUrl = settings.webServices.contactUrl;
    const int status = RunCdLookupCommand(config, o.files.empty() ? "" : o.files[0], o.offline);
    ThreadPool::Instance().Shutdown();
    return status;
  }
  if (o.storeSearch) {
    SettingsStore settingsStore;
    AppSettings settings;
    settingsStore.Load(settings);
    return RunStoreSearchCommand(settings.webServices.musicStore, o.storeTerm, o.outPath);
  }
  if (o.lyrics.requested) {
    SettingsStore settingsStore;
    AppSettings settings;
    settingsStore.Load(settings);
    o.lyrics.urls = LyricsSourceUrlsOf(settings.webServices);
    return RunLyricsCommand(o.lyrics, CurrentUiLanguageCode());
  }
  if (o.scan) {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    return RunScanCommand(o.files, o.watch, &g_interrupted);
  }
  if (o.listDevices) {
    ListDevices();
    return 0;
  }
  if (o.listScripts) {
    for (const std::u16string& path : ListLuaDspScripts())
      std::printf("dsp\t%s\n", TerminalText(PathToBytes(path)).c_str());
    for (const std::u16string& path : ListLuaUiScripts())
      std::printf("ui\t%s\n", TerminalText(PathToBytes(path)).c_str());
    return 0;
  }
  if (o.files.empty()) {
    std::printf("Zelvo %s\n", ZELVO_VERSION);
    std::printf(
        "%s\n",
        LocalizeTerminal("console.data_folder", {PathToBytes(GetAppDataDir(false))}).c_str());
    return 0;
  }

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // Until the first track starts to play, a stop ends the run at once: loading the audio
  // libraries and opening the output and the file take long on a busy machine, and nothing the
  // run saves (the DSD rates the output learns) exists before.
  const std::string stoppedLine = "\n" + LocalizeUtf8("console.stopped") + "\n";
  ConsoleStartWatch startWatch(&g_interrupted, [&stoppedLine] {
    std::fputs(stoppedLine.c_str(), stdout);
    std::fflush(nullptr);
    std::_Exit(kInterruptedStatus);
  });

  SettingsStore settingsStore;
  AppSettings settings;
  settingsStore.Load(settings);
  Player player;
  ApplyConsoleOutputOptions(player, o.output, settings);
  if (!ApplyConsoleDsp(*player.Engine(), o.dsp)) return 2;
  ApplyConsoleTransitions(player, o.transitions);
  if (PlaysToNullDevice(o.output.device))
    std::printf("%s\n", LocalizeUtf8("console.null_device").c_str());

  const bool allPlayed = PlayConsoleQueue(
      o.files, o.mode,
      ConsoleQueuePlayer(player, o.transitions, &g_interrupted, [&] { startWatch.Done(); }),
      [] { return g_interrupted != 0; }, stderr);
  startWatch.Done();
  if (g_interrupted) std::fputs(stoppedLine.c_str(), stdout);
  const bool stopped = player.Shutdown(kShutdownBudgetMs);
  if (!SaveLearnedDsdRates(player, settingsStore, settings))
    std::fprintf(stderr, "zelvo: %s\n", TerminalText(settingsStore.LastError()).c_str());
  std::fflush(stdout);
  if (!stopped) std::_Exit(g_interrupted ? kInterruptedStatus : 0);
  if (g_interrupted) return kInterruptedStatus;
  return allPlayed ? 0 : 1;
}
