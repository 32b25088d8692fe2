// The player's side of the choosers, with small shell programs standing in for the child: what
// the result file says, how the child ends and where the file lives.
#include "dialogs/ChooserParent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "dialogs/ChooserResultFile.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/sys/RuntimeFolder.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/LogMatch.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A stand-in child: finds --out= among its arguments, runs body and exits with its last status.
std::u16string FakeChild(const ztest::TempDir& dir, const std::string& name,
                         const std::string& body) {
  const fs::path path = dir / name;
  // The shell loop looks at each argument and strips the --out= prefix, so a body can write to
  // "$out" wherever the switch stands on the command line.
  ztest::WriteFile(path,
                   "#!/bin/sh\nout=\nfor a in \"$@\"; do case \"$a\" in --out=*) "
                   "out=\"${a#--out=}\";; esac; done\n" +
                       body + "\n");
  // The script is started as a program, so it needs the execute bit; owner_all gives mode 700.
  fs::permissions(path, fs::perms::owner_all);
  return Utf8ToWide(path.string());
}

// Reads the log file anew on each call, so a check made after Choose also sees the lines that call
// added.
std::string LogText() {
  return ztest::ReadFile(fs::path(WideToUtf8(RuntimeLog::Instance().LogPath())));
}

// Member order matters here. The folders are built before the variables that point at them, and
// the clock before the window system that refers to it; destruction runs the other way round, so
// each user goes before what it uses.
class ChooserParentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RuntimeLog::Instance().Start());
    // The scope is held by pointer so that it begins here and ends in TearDown, while the log is
    // still running.
    scope_ = std::make_unique<zwin::ScopedWindowSystem>(system_);
  }
  void TearDown() override {
    scope_.reset();
    RuntimeLog::Instance().Stop();
  }
  // Result files still in the private folder.
  size_t LeftOver() const {
    std::string folder;
    // Asks for the folder by the per-user name the choosers use, under the runtime_ folder that
    // XDG_RUNTIME_DIR names. A folder that cannot be had counts as holding no files.
    if (!zsys::PrivateRuntimeFolder("zelvo-dialogs-" + std::to_string(getuid()), &folder)) return 0;
    size_t n = 0;
    // Adds 1 for a name that starts with the result file prefix and 0 for any other.
    for (const auto& e : fs::directory_iterator(folder))
      n += e.path().filename().string().starts_with(kResultFilePrefix);
    return n;
  }

  ztest::TempDir dir_;
  ztest::TempDir runtime_;
  ztest::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.Str().c_str()};
  ztest::ScopedEnv data_{"LOCALAPPDATA", (dir_ / "data").string().c_str()};
  zsys::VirtualClock clock_;
  zwin::SimWindowSystem system_{clock_};
  std::unique_ptr<zwin::ScopedWindowSystem> scope_;
};

}  // namespace

// Each row runs one script through a service of its own and checks four things: the returned
// status, the paths, the folder afterwards and the log line.
TEST_F(ChooserParentTest, ResultFilesAreReadAsInputAndAlwaysRemoved) {
  // With "/m/" in front this makes a path of 5003 bytes, beyond the 4096 of Linux's PATH_MAX.
  const std::string big(5000, 'a');
  struct Case {
    const char* name;
    // Shell commands. Escapes such as \\047 reach the shell's printf as octal, here a single
    // quote, which could not stand plainly inside the quoted format.
    std::string body;
    bool ok;
    // A byte that is not UTF-8 is expected as the code unit 0xDC00 plus the byte: octal 351 is
    // 0xE9 and comes back as 0xDCE9.
    std::vector<std::u16string> paths;
    // A regular expression, not plain text, which is why the brackets of "(signal 9)" are escaped.
    const char* logged;
  };
  // A bad line costs only itself: "mixed" drops rel and keeps /m/good, while "bad" loses all three
  // lines and so fails. The whole answer is refused when the file is too large, although "huge"
  // starts with a good path, or when the child ends badly, even after writing one. A child killed
  // by signal 9 is logged as 128 + 9 = 137.
  const Case cases[] = {
      {"quote",
       "printf '/m/歌 a\\047b.flac\\n/m/z\\n' > \"$out\"",
       true,
       {u"/m/歌 a'b.flac", u"/m/z"},
       "exit=0 paths=2 ok=1"},
      {"crlf",
       "printf '/m/a\\r\\n\\r\\n/m/b\\r\\n\\n' > \"$out\"",
       true,
       {u"/m/a", u"/m/b"},
       "exit=0 paths=2 ok=1"},
      {"bad",
       "printf 'rel/a\\n/m/" + big + "\\n~/b\\n' > \"$out\"",
       false,
       {},
       "exit=0 paths=0 ok=0 skipped=3"},
      // Names that are not UTF-8 come back as the same paths.
      {"bytes",
       "printf '/m/\\377x\\n/m/caf\\351.flac\\n' > \"$out\"",
       true,
       {u"/m/\xDCFFx", u"/m/caf\xDCE9.flac"},
       "exit=0 paths=2 ok=1"},
      {"mixed",
       "printf 'rel\\n/m/good\\n' > \"$out\"",
       true,
       {u"/m/good"},
       "exit=0 paths=1 ok=1 skipped=1"},
      {"huge",
       "printf '/m/a\\n' > \"$out\"; truncate -s 20M \"$out\"",
       false,
       {},
       "exit=0 paths=0 ok=0"},
      {"cancel", "exit 1", false, {}, "exit=1 paths=0 ok=0"},
      {"empty", "exit 0", false, {}, "exit=0 paths=0 ok=0"},
      {"written-then-failed",
       "printf '/m/a\\n' > \"$out\"; exit 2",
       false,
       {},
       "exit=2 paths=0 ok=0"},
      {"killed",
       "printf '/m/a\\n' > \"$out\"; kill -9 $$",
       false,
       {},
       "exit=137 \\(signal 9\\) paths=0 ok=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildChooserService service(FakeChild(dir_, c.name, c.body));
    // The leftover entry shows that Choose replaces the list: it must be gone on success and on
    // failure alike.
    std::vector<std::u16string> paths{u"/stale"};
    EXPECT_EQ(service.Choose(0, ChooserRequest{}, &paths), c.ok);
    EXPECT_EQ(paths, c.paths);
    // The service is still alive here, so the file must have been removed by Choose itself and not
    // by a destructor.
    EXPECT_EQ(LeftOver(), 0u);
    EXPECT_TRUE(ztest::SearchMatch(LogText(), std::string("filedlg oop done ") + c.logged));
  }
  // The memory figures differ from run to run, so only their form is matched; the GDI and USER
  // counts must be 0.
  EXPECT_TRUE(
      ztest::SearchMatch(LogText(), "filedlg before-oop WS=[0-9.]+MB Priv=[0-9.]+MB GDI=0 USER=0"));
}

// The script gathers its report in "$out.info", so that "$out" is still as the player made it when
// stat reads its size. Each reported line gets a leading slash because the reader skips lines that
// are not absolute paths. The .info file shares the result file's prefix and would be counted by
// LeftOver if the script did not remove it.
TEST_F(ChooserParentTest, TheChildGetsAPrivateFreshFileAndItsSwitches) {
  // The child reports what it was given: the folder's and the file's modes, the arguments.
  const std::u16string program =
      FakeChild(dir_, "report",
                "d=$(dirname \"$out\"); echo \"/$(stat -c %a \"$d\") $(stat -c %a \"$out\") $(stat "
                "-c %s \"$out\")\" > \"$out.info\"; "
                "for a in \"$@\"; do echo \"/$a\"; done >> \"$out.info\"; cat \"$out.info\" > "
                "\"$out\"; rm \"$out.info\"");
  ChildChooserService service(program);
  ChooserRequest request;
  request.kind = ChooserKind::AudioFiles;
  request.mode = "insert";
  request.language = "en-US";
  std::vector<std::u16string> lines;
  ASSERT_TRUE(service.Choose(0, request, &lines));
  // One line of modes and size, then six arguments.
  ASSERT_EQ(lines.size(), 7u);
  // Folder mode 700, file mode 600, and 0 bytes: the file exists and is empty before the child
  // starts.
  EXPECT_EQ(lines[0], u"/700 600 0");
  EXPECT_EQ(lines[1], u"/--pick-audio-files");
  EXPECT_EQ(lines[2], u"/--owner=0x0");
  // Only the start is compared, since the user id and the file's own name follow it.
  EXPECT_TRUE(lines[3].starts_with(Utf8ToWide("/--out=" + runtime_.Str() + "/zelvo-dialogs-")));
  EXPECT_EQ(lines[4], u"/--mode=insert");
  EXPECT_EQ(lines[5], u"/--lang=en-US");
  // The child is told the process id of its player, here the test process.
  EXPECT_EQ(lines[6], Utf8ToWide("/--parent=" + std::to_string(::getpid())));
  EXPECT_EQ(LeftOver(), 0u);
}

// Uses ChooserResultFile directly, without a child. Something unfit is planted under the exact
// name the player would use in its first base folder, and the file must then appear under the
// second, TMPDIR.
TEST_F(ChooserParentTest, AFolderOthersCanReachOrALinkIsNeverUsed) {
  const std::string name = "zelvo-dialogs-" + std::to_string(getuid());
  ztest::TempDir elsewhere;
  struct Case {
    const char* name;
    // Called with the full path of the private folder, before the player has made anything there.
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"link", [&](const fs::path& p) { fs::create_directory_symlink(elsewhere.Path(), p); }},
      {"open",
       [](const fs::path& p) {
         fs::create_directory(p);
         // A separate chmod is needed because the mode of a newly created folder is cut down by
         // the umask.
         chmod(p.c_str(), 0777);
       }},
      {"file", [](const fs::path& p) { ztest::WriteFile(p, "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::TempDir base;
    // Overrides the fixture's own XDG_RUNTIME_DIR for this row, with a fresh base so that nothing
    // planted earlier is in the way.
    ztest::ScopedEnv runtime("XDG_RUNTIME_DIR", base.Str().c_str());
    ztest::TempDir tmp;
    ztest::ScopedEnv tmpdir("TMPDIR", tmp.Str().c_str());
    c.plant(base / name);
    ChooserResultFile file;
    ASSERT_TRUE(file.Create());
    // The planted folder is passed over for the next base.
    EXPECT_TRUE(file.Path().starts_with(tmp.Str() + "/" + name + "/" + kResultFilePrefix));
    // Had the planted link been followed, the result file would lie in the folder it points to.
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  }
}

// The link's target is an existing, writable file, so a writer that followed the link would
// succeed and replace "keep".
TEST_F(ChooserParentTest, TheChildWriterNeverFollowsALink) {
  const fs::path target = dir_ / "victim";
  ztest::WriteFile(target, "keep");
  const fs::path link = dir_ / "zlvLINK";
  fs::create_symlink(target, link);
  EXPECT_FALSE(WritePickerResultFile(link.string(), {"/m/a"}));
  EXPECT_EQ(ztest::ReadFile(target), "keep");
  PickerResult read;
  EXPECT_FALSE(ReadPickerResultFile(link.string(), &read));
}

TEST_F(ChooserParentTest, AClosedOwnerOrAQuitEndsTheWaitAndStopsTheChild) {
  // exec turns the shell into the sleep, so the process that gets killed is the sleeping one and
  // no orphan is left behind.
  const std::u16string program = FakeChild(dir_, "slow", "exec sleep 60");
  zwin::WindowSystem& system = system_;
  system.RegisterClass({"owner", false});
  struct Timer : zwin::WindowHandler {
    std::function<void()> fire;
    void OnTimer(zwin::WindowHandle w, uint64_t) override {
      // Stops the timer before acting, so that fire runs once.
      zwin::WindowSystem::Current()->KillTimer(w, 1);
      fire();
    }
  };
  // The first round destroys the owner window during the wait, the second posts a quit.
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit);
    zwin::WindowParams params;
    params.className = "owner";
    params.rect = {0, 0, 100, 100};
    const zwin::WindowHandle owner = system.Create(params, std::make_shared<zwin::WindowHandler>());
    auto timer = std::make_shared<Timer>();
    const zwin::WindowHandle clock = system.Create(params, timer);
    // Set only now because it needs the owner's handle. The cast gives both arms of the
    // conditional the type void.
    timer->fire = [&] { quit ? system.Quit(7) : (void)system.Destroy(owner); };
    // Set before Choose, which blocks; the timer can fire only because Choose keeps the window
    // system's loop running while it waits.
    system.SetTimer(clock, 1, 100);
    ChildChooserService service(program);
    std::vector<std::u16string> paths;
    EXPECT_FALSE(service.Choose(owner, ChooserRequest{}, &paths));
    // 137, the code of a child ended by signal 9, so the sleep was stopped and did not run out.
    EXPECT_EQ(service.LastExitCode(), 128 + 9);
    EXPECT_EQ(LeftOver(), 0u);
    if (quit) {
      // The quit stays posted for the outer loop.
      EXPECT_EQ(system.Run(), 7);
      // In the other round the timer has already destroyed this window.
      system.Destroy(owner);
    }
    system.Destroy(clock);
  }
  EXPECT_TRUE(ztest::SearchMatch(LogText(), "filedlg owner window gone; chooser stopped"));
  EXPECT_TRUE(ztest::SearchMatch(LogText(), "filedlg quit; chooser stopped"));
}

// While its chooser runs the owner takes no click and no key (a second chooser would open under
// the first) and still paints; afterwards it takes input again, with the focus it had.
TEST_F(ChooserParentTest, TheOwnerTakesNoInputWhileItsChooserRunsAndStillPaints) {
  const std::u16string program = FakeChild(dir_, "slow", "exec sleep 60");
  struct Owner : zwin::WindowHandler {
    int presses = 0;
    int keys = 0;
    int paints = 0;
    void OnMouse(zwin::WindowHandle, const zwin::MouseEvent& e) override {
      // Counts presses only, so a full click would add 1; OnKey below counts the press and the
      // release of a key alike.
      presses += e.kind == zwin::MouseKind::Down;
    }
    void OnKey(zwin::WindowHandle, const zwin::KeyEvent&) override { ++keys; }
    void OnPaint(zwin::WindowHandle, zwin::PaintCause) override { ++paints; }
  };
  // Runs one step per timer tick, which leaves the loop free between two steps to deliver input
  // and paint what the first one asked for.
  struct Steps : zwin::WindowHandler {
    std::vector<std::function<void()>> steps;
    void OnTimer(zwin::WindowHandle w, uint64_t) override {
      if (steps.empty()) {
        zwin::WindowSystem::Current()->KillTimer(w, 1);
        return;
      }
      // Copied out first, because erase destroys the element the step was stored in.
      const std::function<void()> step = steps.front();
      steps.erase(steps.begin());
      step();
    }
  };
  system_.RegisterClass({"owner", false});
  zwin::WindowParams params;
  params.className = "owner";
  params.rect = {0, 0, 100, 100};
  auto owner = std::make_shared<Owner>();
  const zwin::WindowHandle window = system_.Create(params, owner);
  system_.Show(window, zwin::ShowCommand::Show);
  // Gives the owner the focus beforehand, so that the last checks can tell whether it came back.
  system_.SetFocus(window);
  system_.Advance(10);
  // The driver window lies clear of the owner's 100 by 100 area, so the click at 50,50 is aimed at
  // the owner.
  params.rect = {200, 200, 201, 201};
  auto steps = std::make_shared<Steps>();
  const zwin::WindowHandle driver = system_.Create(params, steps);
  // Starts as true so that the test fails if the first step never runs.
  bool enabledMeanwhile = true;
  int paintsBefore = 0;
  steps->steps = {
      [&] {
        enabledMeanwhile = system_.IsEnabled(window);
        system_.InjectClick({50, 50});
        system_.InjectKey(zwin::kVkReturn, true);
        system_.InjectKey(zwin::kVkReturn, false);
        // Noted just before the Invalidate, so that any higher count later comes from a paint
        // after this point.
        paintsBefore = owner->paints;
        system_.Invalidate(window);
      },
      [&] { system_.Quit(7); },  // ends the wait, as a closed chooser would
  };
  system_.SetTimer(driver, 1, 100);
  ChildChooserService service(program);
  std::vector<std::u16string> paths;
  EXPECT_FALSE(service.Choose(window, ChooserRequest{}, &paths));
  // Takes the quit that ended the wait, which is still posted.
  EXPECT_EQ(system_.Run(), 7);
  EXPECT_FALSE(enabledMeanwhile);
  EXPECT_EQ(owner->presses, 0);
  EXPECT_EQ(owner->keys, 0);
  EXPECT_GT(owner->paints, paintsBefore);
  EXPECT_TRUE(system_.IsEnabled(window));
  EXPECT_EQ(system_.Focus(), window);
  system_.Destroy(driver);
  system_.Destroy(window);
}

// One script serves all five kinds: its first argument is the kind's switch, which it returns as
// the last part of the first path, followed by a second path that must be dropped.
TEST_F(ChooserParentTest, SingleChoosersNeverAnswerTwoPathsAndAskForTheirKind) {
  // The folder chooser's answer must be a folder: one named after each switch is there.
  const fs::path answers = dir_ / "answers";
  for (const char* kind :
       {"--pick-m3u", "--save-m3u8", "--pick-folder", "--pick-image", "--pick-skin-zip"})
    fs::create_directories(answers / kind);
  ChildChooserService service(FakeChild(
      dir_, "two", "printf '" + answers.string() + "/%s\\n/m/b.m3u8\\n' \"$1\" > \"$out\""));
  // The Prompt functions take no service; they reach this one through the shared instance.
  ChooserService::SetInstance(&service);
  struct Case {
    const char* kindSwitch;
    std::function<bool(std::u16string*)> ask;
  };
  const Case cases[] = {
      {"--pick-m3u", [](std::u16string* p) { return PromptImportM3uFile(0, p); }},
      {"--save-m3u8", [](std::u16string* p) { return PromptExportM3u8File(0, u"列表", p); }},
      {"--pick-folder", [](std::u16string* p) { return PromptFolder(0, p); }},
      {"--pick-image", [](std::u16string* p) { return PromptImageFile(0, p); }},
      {"--pick-skin-zip", [](std::u16string* p) { return PromptSkinZipFile(0, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kindSwitch);
    std::u16string path;
    EXPECT_TRUE(c.ask(&path));
    // The first line names the switch the child was started with.
    EXPECT_EQ(path, Utf8ToWide((answers / c.kindSwitch).string()));
  }
  // Cleared before the local service goes out of scope, so the shared pointer does not outlive it.
  ChooserService::SetInstance(nullptr);
  EXPECT_EQ(LeftOver(), 0u);
}

// A folder chooser's answer is taken only when it is a folder that was there when the chooser
// opened (the birth check itself: FileDialogsTest); the player never takes what is no folder.
TEST_F(ChooserParentTest, AFolderAnswerIsTakenOnlyWhenItWasAFolderBefore) {
  // The name holds a space and a byte that is not UTF-8, so the accepted row also checks that such
  // a folder is found again from the answer.
  const fs::path old = dir_ / "old \xE9";
  fs::create_directories(old);
  ztest::WriteFile(dir_ / "file", "x");
  struct Case {
    const char* name;
    fs::path answer;
    bool taken;
    const char* logged;  // null: nothing refused
  };
  const Case cases[] = {
      {"there before", old, true, nullptr},
      {"missing", dir_ / "missing", false, "no folder"},
      {"a file", dir_ / "file", false, "no folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildChooserService service(FakeChild(
        dir_, "folder-answer", "p='" + c.answer.string() + "'\nprintf '%s\\n' \"$p\" > \"$out\""));
    ChooserRequest request;
    request.kind = ChooserKind::Folder;
    std::vector<std::u16string> paths;
    EXPECT_EQ(service.Choose(0, request, &paths), c.taken);
    // A refused answer must leave the list empty as well as return false.
    EXPECT_EQ(paths.empty(), !c.taken);
    if (c.logged) {
      EXPECT_TRUE(
          ztest::SearchMatch(LogText(), std::string("filedlg folder refused: ") + c.logged));
    }
  }
  EXPECT_EQ(LeftOver(), 0u);
}

// Each chooser opens on the folder the last one was left in: a chosen folder, the folder of the
// first chosen file; a cancel keeps it, and a folder that went away is not offered.
TEST_F(ChooserParentTest, TheNextChooserOpensWhereTheLastOneWasLeft) {
  const fs::path music = dir_ / "music 歌";
  const fs::path other = dir_ / "other";
  const fs::path raw = dir_ / "d\xE9";  // a name that is not UTF-8
  fs::create_directories(music);
  fs::create_directories(other);
  fs::create_directories(raw);
  // The child notes its --folder= and answers with the lines of the file "answer".
  ChildChooserService service(FakeChild(
      dir_, "folder",
      "f=; for a in \"$@\"; do case \"$a\" in --folder=*) f=\"${a#--folder=}\";; esac; "
      "done; printf '%s' \"$f\" > '" +
          (dir_ / "seen").string() + "'; cat '" + (dir_ / "answer").string() + "' > \"$out\""));
  struct Case {
    const char* name;
    ChooserKind kind;
    // An empty answer makes the child write an empty result file and exit with 0, which counts as
    // a cancel.
    std::string answer;  // empty: a cancel
    fs::path offered;    // what the child was given
  };
  // The rows depend on their order, as each offered folder comes from earlier answers. Row 1 picks
  // music/a.flac, so row 2 is offered music and not the /x of the second file; row 2 picks other,
  // which rows 3 to 5 are offered because rows 3 and 4 cancel; row 5 picks a file in raw, which
  // row 6 is offered.
  const Case cases[] = {
      {"none kept", ChooserKind::AudioFiles, (music / "a.flac").string() + "\n/x/b.mp3\n", {}},
      {"a file's folder", ChooserKind::Folder, other.string() + "\n", music},
      {"a chosen folder", ChooserKind::M3u8Export, "", other},
      {"kept over a cancel", ChooserKind::Image, "", other},
      {"a folder not UTF-8", ChooserKind::AudioFiles, (raw / "a.flac").string() + "\n", other},
      {"offered by its bytes", ChooserKind::Image, "", raw},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::WriteFile(dir_ / "answer", c.answer);
    ChooserRequest request;
    request.kind = c.kind;
    std::vector<std::u16string> paths;
    EXPECT_EQ(service.Choose(0, request, &paths), !c.answer.empty());
    // Compared as raw bytes, so a name that is not UTF-8 must reach the child unchanged.
    EXPECT_EQ(ztest::ReadFile(dir_ / "seen"), c.offered.string());
  }
  // The last row left raw as the kept folder. It is empty, because its a.flac was only named and
  // never made, so a plain remove succeeds.
  fs::remove(raw);
  ztest::WriteFile(dir_ / "answer", "");
  std::vector<std::u16string> paths;
  EXPECT_FALSE(service.Choose(0, ChooserRequest{}, &paths));
  EXPECT_EQ(ztest::ReadFile(dir_ / "seen"), "");
}

// What the child writes to stderr (GTK's warnings) goes to the runtime log, its first lines
// only, and never to the player's own stderr.
TEST_F(ChooserParentTest, TheChildsStderrGoesToTheRuntimeLogOnly) {
  // Writes 40 numbered lines and an unfinished last one, more than the log is to keep.
  ChildChooserService service(
      FakeChild(dir_, "noisy",
                "i=0; while [ $i -lt 40 ]; do echo \"(zelvo-chooser): Gtk-CRITICAL line $i\" >&2; "
                "i=$((i+1)); done; printf 'last words' >&2; exit 1"));
  std::vector<std::u16string> paths;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(service.Choose(0, ChooserRequest{}, &paths));
  const std::string ours = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ours.find("Gtk-CRITICAL"), std::string::npos) << ours;
  const std::string log = LogText();
  EXPECT_TRUE(ztest::SearchMatch(log, "filedlg \\(zelvo-chooser\\): Gtk-CRITICAL line 0"));
  EXPECT_TRUE(ztest::SearchMatch(log, "filedlg \\(zelvo-chooser\\): Gtk-CRITICAL line 15"));
  EXPECT_FALSE(ztest::SearchMatch(log, "Gtk-CRITICAL line 16"));
}
