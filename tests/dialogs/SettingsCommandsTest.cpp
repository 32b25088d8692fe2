// The settings dialog's command buttons, the lyrics cache reset and the log export.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "ProgressTestScene.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/LogExport.h"
#include "dialogs/MessageBox.h"
#include "dialogs/SettingsCommands.h"
#include "dialogs/SettingsDialog.h"
#include "foundation/AppDataDir.h"
#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "support/TempDir.h"

namespace settings_commands_test {

namespace {

namespace fs = std::filesystem;

// The tests click the settings dialog's command buttons inside a modal scene, or call the lyrics
// cache reset and the log export directly, and then check the files left on disk. RunWithAnswers
// scripts the message boxes, schedules the click and shows the dialog; the command then works on a
// temporary data folder and reports back through FakeHost's counters. Archives are read back with
// libzip rather than with the code under test. The message box script, the chooser instance and
// the fixed clock are process-wide, so they are set before a dialog runs and cleared afterwards.
class FakeHost final : public SettingsDialogHost {
 public:
  AppSettings settings;
  // Each counter rises by one per call, so a test can tell a command that never reached the
  // application (0) from one that reached it exactly once.
  int coverDrops = 0;
  int lyricsDrops = 0;
  int relaunches = 0;
  int registered = 0;
  int associated = 0;
  const AppSettings& CurrentSettings() override { return settings; }
  void ApplySettings(const AppSettings&) override {}
  // Playback counts as active, so the dialog's rate list takes the standard rates and no audio
  // device is probed.
  bool PlaybackActive() override { return true; }
  void DropCoversInMemory() override { ++coverDrops; }
  void DropLyricsInMemory() override { ++lyricsDrops; }
  void ClearSessionAndRelaunch() override { ++relaunches; }
  // The increment comes before the comparison: the first call gives 1 > 0, so the registration is
  // both counted and reported as a success, and the error string stays untouched.
  bool RegisterDesktopEntry(std::string*) override { return ++registered > 0; }
  bool RegisterFileTypes(std::string*) override { return ++associated > 0; }
};

// One message box as the dialog requested it. The order in the vector is the order of appearance,
// so a question at index 0 is followed by its report at index 1.
struct Box {
  std::u16string text;
  MessageBoxIcon icon;
  bool question;
};

// The dialog with message boxes answered by answer and recorded; act runs inside its loop.
std::vector<Box> RunWithAnswers(FakeHost& host, bool answer,
                                const std::function<void(SettingsDialog&)>& act) {
  std::vector<Box> boxes;
  // The script answers in place of a user, so the dialog's command runs through to its report
  // without waiting for input.
  SetMessageBoxScript([&](const MessageBoxRequest& r) -> std::optional<int> {
    // A Yes/No box is the one kind that follows the caller's answer; a box of another kind is a
    // report and gets OK.
    const bool question = r.buttons == MessageBoxButtons::YesNo;
    boxes.push_back({r.text, r.icon, question});
    // The lambda returns a value, so this has to be EXPECT: a fatal gtest assertion works only in
    // a function returning void.
    EXPECT_EQ(r.caption, std::u16string(Localize("dlg.settings.title")));
    return question ? (answer ? kMessageBoxYes : kMessageBoxNo) : kMessageBoxOk;
  });
  ztest::ModalScene scene;
  // This is scheduled before Show because Show runs the modal loop and returns only once the
  // dialog has ended.
  scene.At(10, [&] {
    SettingsDialog* d = SettingsDialog::Open();
    // With no open dialog the act is skipped and no box is recorded, so a test that expects boxes
    // fails on their count instead of dereferencing null.
    if (!d) return;
    act(*d);
    // An act may have closed the dialog itself. Otherwise it is ended here, since the modal loop
    // would keep running and Show would not return.
    if (!d->Ended()) d->End(kDialogCancel);
  });
  SettingsDialog::Show(host, 0);
  // The script holds references to this call's locals, so it must be gone before the function
  // returns.
  SetMessageBoxScript({});
  return boxes;
}

// The text is looked up in the language active at the call, so the expectations hold without
// spelling out a translation.
std::u16string T(const char* key) { return Localize(key); }

// Gives the entry names in archive order. An archive that cannot be opened gives an empty list,
// which then fails a comparison with expected names.
std::vector<std::string> ZipNames(const std::string& path) {
  std::vector<std::string> names;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return names;
  // The count is signed in libzip while the index parameter is unsigned, hence the signed loop
  // variable and the cast.
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
    names.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
  // Closes the archive without writing anything back. The names were copied into strings before
  // this, because libzip's pointers belong to the open archive.
  zip_discard(za);
  return names;
}

// A missing archive and a missing entry both give an empty string, so a match with non-empty text
// also proves that the entry exists.
std::string ZipEntry(const std::string& path, const std::string& name) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  std::string data;
  if (!za) return data;
  zip_stat_t st;
  if (zip_stat(za, name.c_str(), 0, &st) == 0) {
    zip_file_t* f = zip_fopen(za, name.c_str(), 0);
    // The buffer takes the entry's uncompressed size before the read fills it. If the entry cannot
    // be opened, the zero bytes stay and a comparison with text fails.
    data.assign(st.size, '\0');
    if (f) {
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
  }
  zip_discard(za);
  return data;
}

// Answers each request with the same path and records the request. An empty answer plays the user
// cancelling the chooser.
class OneChoice final : public ChooserService {
 public:
  std::u16string answer;
  std::vector<ChooserRequest> asked;
  bool Choose(zwin::WindowHandle, const ChooserRequest& request,
              std::vector<std::u16string>* paths) override {
    asked.push_back(request);
    if (answer.empty()) return false;
    // Replaces whatever the list held, so the caller gets exactly one path.
    paths->assign(1, answer);
    return true;
  }
};

}  // namespace

// The files are written once for all the commands: none may touch them, so a wrong removal shows
// up in the pass that caused it, with its id in the trace.
TEST(SettingsCommands, NoToAQuestionChangesNothing) {
  ztest::TempDir data;
  // The variable must be set before GetAppDataDir is asked for the base, so that the fixtures and
  // the dialog's commands meet in the temporary folder.
  ztest::ScopedEnv appData("LOCALAPPDATA", data.Str().c_str());
  const fs::path base = fs::path(WideToUtf8(GetAppDataDir(true)));
  ztest::WriteFile(base / "cover_cache" / "a.dds", "d");
  ztest::WriteFile(base / "cover_cache" / "b.jpg", "j");
  ztest::WriteFile(base / "lyrics_cache" / "x.lrc", "l");
  for (const int32_t id : {kSetClearCoverAll, kSetClearCoverDds, kSetClearCoverJpg, kSetClearLyrics,
                           kSetClearSession, kSetAssociateFiles}) {
    SCOPED_TRACE(id);
    FakeHost host;
    const std::vector<Box> boxes =
        RunWithAnswers(host, false, [&](SettingsDialog& d) { d.ClickControl(id); });
    // The question is the only box; after No there is no report.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].question);
    EXPECT_EQ(boxes[0].icon,
              id == kSetClearSession ? MessageBoxIcon::Warning : MessageBoxIcon::Question);
    // No counter can go below zero, so a sum of 0 proves each of the four is 0. The shortcut
    // registration is not among these commands, as it asks no question.
    EXPECT_EQ(host.coverDrops + host.lyricsDrops + host.relaunches + host.associated, 0);
    EXPECT_TRUE(fs::exists(base / "cover_cache" / "a.dds"));
    EXPECT_TRUE(fs::exists(base / "cover_cache" / "b.jpg"));
    EXPECT_TRUE(fs::exists(base / "lyrics_cache" / "x.lrc"));
  }
}

// Each cover command is checked for its report, its single drop from memory and the files it
// leaves. The lyrics, session and registration commands follow on one shared host.
TEST(SettingsCommands, YesRunsTheCommandAndReportsItsOutcome) {
  ztest::TempDir data;
  ztest::ScopedEnv appData("LOCALAPPDATA", data.Str().c_str());
  const fs::path base = fs::path(WideToUtf8(GetAppDataDir(true)));
  struct Case {
    int32_t id;
    const char* done;
    // Whether each file is still there afterwards. The DDS command, for example, has false, true:
    // a.dds goes and sub/b.jpg stays.
    bool ddsLeft, jpgLeft;
  };
  const Case cases[] = {
      {kSetClearCoverDds, "dlg.settings.clear_cover_dds_ok", false, true},
      {kSetClearCoverJpg, "dlg.settings.clear_cover_jpg_ok", true, false},
      {kSetClearCoverAll, "dlg.settings.clear_cover_all_ok", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Both files are written again for each case because the case before removed at least one. The
    // JPG lies in a subfolder, so clearing has to reach below the top level.
    ztest::WriteFile(base / "cover_cache" / "a.dds", "d");
    ztest::WriteFile(base / "cover_cache" / "sub" / "b.jpg", "j");
    FakeHost host;
    const std::vector<Box> boxes =
        RunWithAnswers(host, true, [&](SettingsDialog& d) { d.ClickControl(c.id); });
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, T(c.done));
    EXPECT_EQ(boxes[1].icon, MessageBoxIcon::Information);
    EXPECT_EQ(host.coverDrops, 1);
    EXPECT_EQ(fs::exists(base / "cover_cache" / "a.dds"), c.ddsLeft);
    EXPECT_EQ(fs::exists(base / "cover_cache" / "sub" / "b.jpg"), c.jpgLeft);
  }
  // A lyrics cache that does not exist yet is made, and the lyrics leave memory.
  FakeHost host;
  // This host serves all the remaining runs, so its counters add up across them.
  std::vector<Box> boxes =
      RunWithAnswers(host, true, [](SettingsDialog& d) { d.ClickControl(kSetClearLyrics); });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, T("dlg.settings.clear_lyrics_ok"));
  EXPECT_TRUE(fs::is_directory(base / "lyrics_cache"));
  EXPECT_EQ(host.lyricsDrops, 1);
  // A lyrics folder that is a link to another folder is refused and nothing is removed.
  fs::remove(base / "lyrics_cache");
  ztest::WriteFile(data / "elsewhere" / "mine.txt", "mine");
  // The link takes the name of the cache folder, which is why the folder was removed first. It had
  // to be empty for that, since fs::remove does not delete a folder with content.
  fs::create_directory_symlink(data / "elsewhere", base / "lyrics_cache");
  boxes = RunWithAnswers(host, true, [](SettingsDialog& d) { d.ClickControl(kSetClearLyrics); });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, T("dlg.settings.clear_lyrics_fail"));
  EXPECT_EQ(boxes[1].icon, MessageBoxIcon::Warning);
  // Both sides are checked: the file behind the link must survive, and so must the link itself.
  EXPECT_EQ(ztest::ReadFile(data / "elsewhere" / "mine.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(base / "lyrics_cache"));
  // The session clear and the registrations go to the application.
  boxes = RunWithAnswers(host, true, [](SettingsDialog& d) {
    // Three commands run in one dialog. The host merely counts the relaunch, so the dialog is
    // still there for the next two clicks.
    d.ClickControl(kSetClearSession);
    d.ClickControl(kSetRegisterShortcut);
    d.ClickControl(kSetAssociateFiles);
  });
  EXPECT_EQ(host.relaunches, 1);
  EXPECT_EQ(host.registered, 1);
  EXPECT_EQ(host.associated, 1);
  // The session clear asks and reports nothing, the shortcut reports without asking, and the
  // association does both: 1 + 1 + 2 boxes.
  ASSERT_EQ(boxes.size(), 4u);  // question, shortcut done, question, associations done
  EXPECT_EQ(boxes[1].text, T("dlg.settings.register_smtc_ok"));
  EXPECT_EQ(boxes[3].text, T("dlg.settings.associate_files_ok"));
}

// Calls the reset directly with a list of folders to keep, first on paths it must refuse, then on
// a real cache and on a missing one.
TEST(SettingsCommands, TheLyricsCacheResetRefusesFoldersItMustNotRemove) {
  ztest::TempDir root;
  const fs::path home = root / "home";
  const fs::path dataDir = home / ".local" / "share" / "Zelvo Music Suite";
  ztest::WriteFile(home / "keep.txt", "mine");
  ztest::WriteFile(dataDir / "settings.json", "{}");
  const fs::path outside = root / "outside";
  ztest::WriteFile(outside / "precious.txt", "x");
  // This path matches no kept folder by its spelling and yet leads to one, so a plain comparison
  // of strings would let it through.
  fs::create_symlink(home, root / "link-to-home");
  // A folder above a kept one must be refused too: root and the data folder's parent are not
  // listed here, but removing either would take a kept folder with it.
  const std::vector<std::u16string> kept = {Utf8ToWide(home.string()),
                                            Utf8ToWide(dataDir.string())};
  struct Case {
    std::string folder;
    bool ok;
  };
  const Case refused[] = {
      {"", false},
      {"/", false},
      {home.string(), false},
      {home.string() + "/", false},
      {dataDir.string(), false},
      {(dataDir / "..").string(), false},
      {root.Str(), false},
      {(root / "link-to-home").string(), false},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(ClearLyricsCacheFolder(Utf8ToWide(c.folder), kept), c.ok);
    // Checked after each case, so a loss is reported together with the folder that caused it.
    EXPECT_EQ(ztest::ReadFile(home / "keep.txt"), "mine");
    EXPECT_TRUE(fs::exists(dataDir / "settings.json"));
    EXPECT_TRUE(fs::is_symlink(root / "link-to-home"));
  }
  // A real cache folder is emptied without following a link out of it.
  const fs::path cache = dataDir / "lyrics_cache";
  // The cache lies inside a kept folder, which is allowed; the refusal covers a kept folder itself
  // and those above it.
  ztest::WriteFile(cache / "a.lrc", "a");
  ztest::WriteFile(cache / "deep" / "b.offset", "b");
  // The link must go as an entry of the cache while its target stays: the cache ends up empty and
  // precious.txt still exists.
  fs::create_directory_symlink(outside, cache / "out");
  EXPECT_TRUE(ClearLyricsCacheFolder(Utf8ToWide(cache.string()), kept));
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_TRUE(fs::is_empty(cache));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
  // A missing one is made, with its parents.
  const fs::path fresh = root / "new" / "lyrics_cache";
  // Two levels are missing here, both "new" and the cache folder inside it.
  EXPECT_TRUE(ClearLyricsCacheFolder(Utf8ToWide(fresh.string()), kept));
  EXPECT_TRUE(fs::is_directory(fresh));
}

// Every field but the year has a single digit, so each one needs its padding: 3, 7 and 9, 5, 3
// become 0307 and 090503.
TEST(SettingsCommands, TheSuggestedArchiveNameUsesZeroPaddedLocalTime) {
  zsys::LocalTime t;
  t.year = 2031;
  t.month = 3;
  t.day = 7;
  t.hour = 9;
  t.minute = 5;
  t.second = 3;
  EXPECT_EQ(SuggestedLogArchiveName(t), u"Zelvo-logs-20310307-090503.zip");
}

// Six candidates lie in the log folder and two may be packed: the ordinary file and the empty one.
// The subfolder's file, the link, the huge file and the unreadable one are left out.
TEST(LogExport, PacksTheReadableFilesAndLeavesOutTheRest) {
  ztest::TempDir root;
  const fs::path logs = root / "logs";
  ztest::WriteFile(logs / "runtime-1.log", "first\n");
  ztest::WriteFile(logs / "empty.log", "");
  ztest::WriteFile(logs / "sub" / "inner.log", "no");
  ztest::WriteFile(root / "elsewhere.txt", "secret");
  // Following this link would carry a file from outside the log folder into the archive.
  fs::create_symlink(root / "elsewhere.txt", logs / "link.log");
  {
    // 300 MiB without using the disk.
    ztest::WriteFile(logs / "huge.log", "");
    // The size is 300 << 20 = 314,572,800 bytes. Growing a file with truncate leaves a hole that
    // reads as zeros.
    ASSERT_EQ(::truncate((logs / "huge.log").c_str(), 300LL << 20), 0);
  }
  ztest::WriteFile(logs / "locked.log", "x");
  // A nonzero result makes the operation fail with that code, and 0 lets it go ahead. Only opening
  // locked.log fails.
  const zfs::ScopedFaultInjector faults([](zfs::FsOp op, std::u16string_view path) {
    return op == zfs::FsOp::Open && path.ends_with(u"locked.log") ? 5 : 0;
  });
  const std::string zip = (root / "out.zip").string();
  std::string error;
  // A log that cannot be opened is skipped; it does not make the whole export fail.
  ASSERT_TRUE(ExportLogs(Utf8ToWide(logs.string()), Utf8ToWide(zip), &error)) << error;
  std::vector<std::string> names = ZipNames(zip);
  // Sorted because the test does not depend on the order in which the files were packed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty.log", "runtime-1.log"}));
  EXPECT_EQ(ZipEntry(zip, "runtime-1.log"), "first\n");
}

// The amount to pack is fixed when the log is opened: later growth is left out, and a file cut
// short gives just what is left.
TEST(LogExport, FilesWrittenWhileReadGiveWhatTheyHeldWhenOpened) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> meanwhile;  // another writer, between open and read
    const char* packed;
  };
  const Case cases[] = {
      {"appended",
       [](const std::string& path) {
         // Adds 7 bytes after the export has opened the log; the archive must still hold the 14
         // bytes that were there before.
         FILE* f = std::fopen(path.c_str(), "a");
         std::fputs("line 3\n", f);
         std::fclose(f);
       },
       "line 1\nline 2\n"},
      {"pruned", [](const std::string& path) { EXPECT_EQ(::truncate(path.c_str(), 4), 0); },
       "line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::TempDir root;
    const std::string log = (root / "logs" / "runtime.log").string();
    ztest::WriteFile(log, "line 1\nline 2\n");
    // The injector is asked on each read, so the flag limits the other writer to the first one.
    // Its change lands before that read takes place.
    bool written = false;
    const zfs::ScopedFaultInjector writer([&](zfs::FsOp op, std::u16string_view) {
      if (op == zfs::FsOp::Read && !written) {
        written = true;
        c.meanwhile(log);
      }
      // No fault is raised; the injector serves here only as a hook between open and read.
      return 0;
    });
    const std::string zip = (root / "out.zip").string();
    std::string error;
    ASSERT_TRUE(ExportLogs(Utf8ToWide((root / "logs").string()), Utf8ToWide(zip), &error)) << error;
    EXPECT_EQ(ZipEntry(zip, "runtime.log"), c.packed);
  }
}

// Three failures use the same target: a missing log folder, a log folder without files, and a
// target that refuses writing.
TEST(LogExport, FailuresNameTheirCauseAndLeaveNoFile) {
  ztest::TempDir root;
  std::string error;
  const std::u16string zip = Utf8ToWide((root / "target" / "logs.zip").string());
  EXPECT_FALSE(ExportLogs(Utf8ToWide((root / "missing").string()), zip, &error));
  EXPECT_EQ(error, "log directory missing");
  // Folders alone do not count as logs, however deep they go.
  fs::create_directories(root / "logs" / "only" / "folders");
  EXPECT_FALSE(ExportLogs(Utf8ToWide((root / "logs").string()), zip, &error));
  EXPECT_EQ(error, "no log files");
  // A target folder that takes no writes (as a read-only one does, also for root).
  ztest::WriteFile(root / "logs" / "a.log", "a");
  fs::create_directories(root / "target");
  // Both opening and writing fail, so the export is stopped at whichever comes first. The match on
  // /target/ leaves the reading of the logs alone.
  const zfs::ScopedFaultInjector readOnly([](zfs::FsOp op, std::u16string_view path) {
    return (op == zfs::FsOp::Open || op == zfs::FsOp::Write) &&
                   path.find(u"/target/") != std::u16string_view::npos
               ? 5
               : 0;
  });
  EXPECT_FALSE(ExportLogs(Utf8ToWide((root / "logs").string()), zip, &error));
  EXPECT_FALSE(error.empty());
  // Nothing may remain in the target folder, neither a partial archive nor a helper file.
  EXPECT_TRUE(fs::is_empty(root / "target"));
}

// Runs the button from the chooser to the report for a cancelled choice, two targets that work and
// one that cannot be written.
TEST(SettingsCommands, PackLogsAsksForTheArchiveAndReports) {
  ztest::TempDir data;
  ztest::ScopedEnv appData("LOCALAPPDATA", data.Str().c_str());
  ztest::WriteFile(fs::path(WideToUtf8(GetLogsDir(true))) / "runtime-x.log", "hello");
  zsys::LocalTime fixed;
  fixed.year = 2030;
  fixed.month = 12;
  fixed.day = 1;
  fixed.hour = 23;
  fixed.minute = 59;
  fixed.second = 58;
  // The clock is fixed so that the suggested name can be compared exactly; it is released again
  // after the loop.
  zsys::SetLocalTimeForTesting(&fixed);
  OneChoice chooser;
  // The service is given the address of a local object, so it must be reset before this test ends.
  ChooserService::SetInstance(&chooser);
  struct Case {
    std::string target;
    const char* outcome;  // null: no box at all
    bool readOnly;        // the target's folder takes no new files
  };
  const fs::path readOnly = data / "read-only";
  fs::create_directories(readOnly);
  // Neither "out" nor "no-dir-file/x" exists beforehand, so the two successful cases also need the
  // export to make the target's parent folders.
  const Case cases[] = {
      {"", nullptr, false},
      {(data / "out" / "logs.zip").string(), "dlg.settings.pack_logs_ok", false},
      {(data / "no-dir-file").string() + "/x/logs.zip", "dlg.settings.pack_logs_ok", false},
      {(readOnly / "logs.zip").string(), "dlg.settings.pack_logs_fail", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    chooser.answer = Utf8ToWide(c.target);
    FakeHost host;
    // As a folder without write access does (the tests may run as root, who ignores the modes).
    const zfs::ScopedFaultInjector faults([&](zfs::FsOp op, std::u16string_view path) {
      // The added slash limits the match to paths inside the folder; a neighbour whose name merely
      // begins with "read-only" would not match.
      const bool inside = WideToUtf8(path).starts_with(readOnly.string() + "/");
      // The conditional operator binds more loosely than &&, so the whole conjunction decides
      // between EACCES and 0.
      return c.readOnly && inside && (op == zfs::FsOp::Open || op == zfs::FsOp::Write) ? EACCES : 0;
    });
    const std::vector<Box> boxes =
        RunWithAnswers(host, true, [](SettingsDialog& d) { d.ClickControl(kSetPackLogs); });
    // The command asks nothing: a finished export shows its outcome in one box, and a cancelled
    // chooser shows none.
    ASSERT_EQ(boxes.size(), c.outcome ? 1u : 0u);
    if (!c.outcome) continue;
    EXPECT_EQ(boxes[0].text, T(c.outcome));
    if (c.readOnly) {
      EXPECT_TRUE(fs::is_empty(readOnly));
    } else {
      EXPECT_EQ(ZipEntry(c.target, "runtime-x.log"), "hello");
    }
  }
  ChooserService::SetInstance(nullptr);
  zsys::SetLocalTimeForTesting(nullptr);
  ASSERT_FALSE(chooser.asked.empty());
  EXPECT_EQ(chooser.asked[0].kind, ChooserKind::LogArchive);
  // The first request belongs to the cancelled case, so the name is suggested before a target is
  // known. The fixed time 2030-12-01 23:59:58 gives 20301201-235958.
  EXPECT_EQ(chooser.asked[0].suggestedName, "Zelvo-logs-20301201-235958.zip");
}

}  // namespace settings_commands_test
