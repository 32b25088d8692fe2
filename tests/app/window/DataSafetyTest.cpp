// The user's own files met damaged, unwritable or full, as the program runs on them: nothing kept
// is lost or written over, and every failure is told. The faults are made with real files (cut,
// garbage, a folder in a file's place) and a refused write of the file layer.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/DataFile.h"
#include "foundation/SettingsStore.h"
#include "lib/text/Utf.h"
#include "library/LibraryFixture.h"
#include "library/MediaLibrary.h"
#include "library/PlaylistStore.h"
#include "support/AudioFixtures.h"
#include "support/CjkText.h"
#include "support/ConsoleRun.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

class DataSafetyTest : public libtest::LibraryTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
        << "the built-in skin is not built";
  }

  // A file the program takes for FLAC.
  std::u16string Track(const std::string& name) const {
    const fs::path file = Base().Path() / "music" / (name + ".flac");
    ztest::WriteFile(file, "fLaC" + std::string(252, '\0'));
    return file.u16string();
  }

  // zelvo --panes with the steps (env: assignments before the program) in the language; its
  // output.
  std::string Panes(const std::vector<std::string>& steps, int wantStatus = 0,
                    const std::string& env = "", const std::string& language = "en-US") {
    std::string cmd = ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --panes --lang " + language;
    for (const std::string& s : steps) cmd += " --do " + ztest::Quoted(s);
    std::string out;
    EXPECT_EQ(ztest::RunCommand("env -u DISPLAY " + env + " " + cmd + " 2>&1", out), wantStatus)
        << out;
    return out;
  }

  // FLAC files with audio and a title under the folder: "<stem> 0.flac" …; their folder.
  fs::path TaggedTracks(const std::string& folder, const std::string& stem, int count) const {
    const fs::path dir = Base().Path() / folder;
    for (int i = 0; i < count; ++i) {
      const std::string title = stem + " " + std::to_string(i);
      ztest::WriteFile(
          dir / (title + ".flac"),
          tagtest::FlacFile({{0, tagtest::StreamInfoBody()},
                             {4, tagtest::VorbisCommentBody("zelvo", {"TITLE=" + title})},
                             {1, std::string(6000, '\0')}},
                            tagtest::FlacAudio()));
    }
    return dir;
  }

  // zelvo --scan over the folders (env: assignments before the program); its exit status.
  int Scan(const std::vector<fs::path>& folders, std::string& out, const std::string& env = "") {
    std::string cmd = env + " " + ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --scan";
    for (const fs::path& folder : folders) cmd += " " + ztest::Quoted(folder);
    return ztest::RunCommand("env -u DISPLAY " + cmd + " 2>&1", out);
  }

  static std::vector<std::vector<std::string>> Lines(const std::string& out, char tag) {
    return ztest::TaggedLines(out, tag);
  }
  fs::path PlaylistFile(const std::string& id) const {
    return DataDir() / "playlists" / (id + ".json");
  }
};

// Text that does not parse whole is a read error: the list says so when opened, refuses edits,
// and its file is kept aside whole, the next start included.
TEST_F(DataSafetyTest, ADamagedSavedPlaylistIsShownAsAReadErrorAndNeverWrittenOver) {
  const std::string kDamagedText = "The playlist file is damaged; it was kept aside as a .bad file";
  std::string id;
  {
    PlaylistStore store;
    ASSERT_TRUE(store.Load()) << store.LastError();
    ASSERT_TRUE(store.Create(u"Keep", {Track("a"), Track("b"), Track("c")}, &id));
  }
  const std::string whole = ztest::ReadFile(PlaylistFile(id));
  const std::string half = whole.substr(0, whole.size() / 2);
  ztest::WriteFile(PlaylistFile(id), half);

  std::string out = Panes({"view:playlists", "open:1"});
  EXPECT_TRUE(Lines(out, 'T').empty()) << out;
  auto messages = Lines(out, 'M');
  ASSERT_EQ(messages.size(), 1u) << out;
  EXPECT_EQ(messages[0][1], "The playlist could not be read");
  EXPECT_EQ(messages[0][2], kDamagedText);
  EXPECT_EQ(ztest::ReadFile(PlaylistFile(id).string() + ".bad"), half);

  // The next start names it (and shows the list again, as it was left); opened anew it says why
  // it is empty; an edit is refused with the same error; nothing is written in the damaged list's
  // place.
  const std::u16string d = Track("d");
  out = Panes({"view:playlists", "open:0", "open:1", "add:" + WideToUtf8(d)});
  messages = Lines(out, 'M');
  ASSERT_EQ(messages.size(), 3u) << out;
  EXPECT_NE(out.find("\n" + PlaylistFile(id).string() + "\n"), std::string::npos) << out;
  EXPECT_EQ(messages[1][2], kDamagedText);
  EXPECT_EQ(messages[2][2], kDamagedText);
  EXPECT_FALSE(fs::exists(PlaylistFile(id))) << ztest::ReadFile(PlaylistFile(id));
  EXPECT_EQ(ztest::ReadFile(PlaylistFile(id).string() + ".bad"), half);

  // Named once: later starts say it only when the list is opened.
  for (int start = 3; start <= 4; ++start) {
    out = Panes({"view:playlists", "open:0", "open:1"});
    messages = Lines(out, 'M');
    ASSERT_EQ(messages.size(), 1u) << "start " << start << "\n" << out;
    EXPECT_EQ(messages[0][2], kDamagedText);
  }
}

// A full disk under the playlists: the edit shows the store's error once and the list shows what
// its file keeps, as the next run does.
TEST_F(DataSafetyTest, APlaylistEditOnAFullDiskIsToldAndTheListShowsWhatIsKept) {
  std::string id;
  {
    PlaylistStore store;
    ASSERT_TRUE(store.Load()) << store.LastError();
    ASSERT_TRUE(store.Create(u"Keep", {Track("a"), Track("b"), Track("c")}, &id));
  }
  const std::string before = ztest::ReadFile(PlaylistFile(id));
  const std::string full =
      "ZELVO_FS_FAULT=" + ztest::Quoted("ENOSPC:" + (DataDir() / "playlists").string());
  std::string out = Panes({"view:playlists", "open:1", "add:" + WideToUtf8(Track("d"))}, 0, full);
  const auto messages = Lines(out, 'M');
  ASSERT_EQ(messages.size(), 1u) << out;
  EXPECT_EQ(messages[0][1], "The playlist could not be saved");
  EXPECT_EQ(messages[0][2], "Writing the playlist file failed");
  EXPECT_EQ(Lines(out, 'T').size(), 3u) << out;
  EXPECT_EQ(ztest::ReadFile(PlaylistFile(id)), before);

  out = Panes({"view:playlists", "open:1"});
  EXPECT_EQ(Lines(out, 'T').size(), 3u) << out;
  EXPECT_TRUE(Lines(out, 'M').empty()) << out;
}

// The settings dialog's OK on a settings file that cannot be written: one message over the
// dialog, the dialog ends with OK, and the old file stays whole.
TEST_F(DataSafetyTest, ASettingsOkThatCannotBeSavedIsTold) {
  const fs::path settings = DataDir() / "settings.json";
  struct Case {
    const char* name;
    std::string env;
    bool folder;  // settings.json is a folder
  };
  const Case cases[] = {
      {"full disk", "ZELVO_FS_FAULT=" + ztest::Quoted("ENOSPC:" + DataDir().string()), false},
      {"read-only disk", "ZELVO_FS_FAULT=" + ztest::Quoted("EROFS:" + DataDir().string()), false},
      {"a folder in its place", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(settings);
    if (c.folder) {
      fs::create_directories(settings);
    } else {
      ztest::WriteFile(settings, "{\"gaplessEnabled\": false}");
    }
    std::string out;
    const int rc =
        ztest::RunCommand("env -u DISPLAY LOCALAPPDATA=" + ztest::Quoted(Base().Path()) + " " +
                              c.env + " " + ztest::Quoted(ztest::ConsoleProgram("zelvo")) +
                              " --dialog settings --lang en-US --do check:5505 --do click:1 2>&1",
                          out);
    EXPECT_EQ(rc, 0) << out;
    const std::string message = "M error \"Settings\" \"The settings could not be saved to " +
                                settings.string() +
                                ". The new settings apply until the program closes.\" ok\n";
    EXPECT_NE(out.find(message), std::string::npos) << out;
    int boxes = out.rfind("M ", 0) == 0 ? 1 : 0;
    for (size_t at = out.find("\nM "); at != std::string::npos; at = out.find("\nM ", at + 1))
      ++boxes;
    EXPECT_EQ(boxes, 1) << out;
    EXPECT_NE(out.find("\nR 1\n"), std::string::npos) << out;
    if (c.folder) {
      EXPECT_TRUE(fs::is_directory(settings));
    } else {
      EXPECT_EQ(ztest::ReadFile(settings), "{\"gaplessEnabled\": false}");
    }
  }
}

// Stores that cannot be read at start: the program starts, names them in one message after the
// main window shows, keeps a damaged file aside whole and starts a new one in its place, and
// never writes over one it could not read. The next start names what is still unreadable.
TEST_F(DataSafetyTest, StoresThatCannotBeReadAtStartAreNamedInOneMessage) {
  const std::string garbage = "no store at all \x01\x02" + std::string(5000, 'g');
  const fs::path settings = DataDir() / "settings.json";
  const fs::path index = DataDir() / "playlists" / "index.json";
  const std::string bigSettings =
      "{\"pad\": \"" + std::string(SettingsStore::kMaxFileBytes, ' ') + "\"}";
  ztest::WriteFile(DbPath(), garbage);
  ztest::WriteFile(index, garbage);
  ztest::WriteFile(settings, bigSettings);
  const auto named = [](const std::string& out, const fs::path& path) {
    return out.find("\n" + path.string() + "\n") != std::string::npos;
  };

  std::string out = Panes({});
  ASSERT_EQ(Lines(out, 'M').size(), 1u) << out;
  EXPECT_EQ(Lines(out, 'M')[0][1], "Zelvo");
  for (const fs::path& path : {DbPath(), index, settings}) EXPECT_TRUE(named(out, path)) << out;
  EXPECT_EQ(ztest::ReadFile(DbPath().string() + ".bad"), garbage);
  EXPECT_EQ(ztest::ReadFile(index.string() + ".bad"), garbage);
  EXPECT_EQ(ztest::ReadFile(settings.string() + ".bad"), bigSettings);

  // A scan fills the new library.
  ztest::WriteFile(Base().Path() / "music" / "a.flac",
                   tagtest::FlacFile({{0, tagtest::StreamInfoBody()},
                                      {4, tagtest::VorbisCommentBody("zelvo", {"TITLE=A"})},
                                      {1, std::string(6000, '\0')}},
                                     tagtest::FlacAudio()));
  std::string scan;
  EXPECT_EQ(ztest::RunCommand(ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --scan " +
                                  ztest::Quoted(Base().Path() / "music") + " 2>&1",
                              scan),
            0)
      << scan;
  {
    Restart();
    std::lock_guard<std::mutex> lock(Lib().Mutex());
    ASSERT_TRUE(Lib().Open()) << Lib().LastError();
    EXPECT_EQ(Lib().TrackCount(), 1) << scan;
  }
  Restart();

  // A settings file in the form of a folder is named at every start and left as it is.
  fs::remove_all(settings);
  fs::create_directories(settings / "x");
  out = Panes({});
  ASSERT_EQ(Lines(out, 'M').size(), 1u) << out;
  EXPECT_TRUE(named(out, settings)) << out;
  EXPECT_FALSE(named(out, DbPath())) << out;
  EXPECT_TRUE(fs::is_directory(settings / "x"));

  fs::remove_all(settings);
  out = Panes({});
  EXPECT_TRUE(Lines(out, 'M').empty()) << out;
}

// A damaged store first met by a console command (the settings every command reads, the library
// a scan opens): the command names it on stderr at once, and the next start of the window names
// it in its one start-up message; the start after that has nothing to say.
TEST_F(DataSafetyTest, AStoreAConsoleRunKeptAsideIsNamedAtOnceAndAtTheNextStart) {
  const std::string garbage = "no store at all \x01\x02" + std::string(5000, 'g');
  const fs::path music = Base().Path() / "music";
  fs::create_directories(music);
  struct Case {
    const char* name;
    fs::path file;
    std::string arguments;
    const char* words;
  };
  const Case cases[] = {
      {"settings", DataDir() / "settings.json", "--console",
       "could not be read, and the program goes on without it; a damaged file was kept beside "
       "its place with the suffix .bad"},
      {"library", DbPath(), "--scan " + ztest::Quoted(music),
       "could not be read; the damaged file was kept beside its place with the suffix .bad, and "
       "a new one was made in its place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::WriteFile(c.file, garbage);
    std::string out;
    EXPECT_EQ(ztest::RunCommand(
                  ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " " + c.arguments + " 2>&1", out),
              0)
        << out;
    EXPECT_NE(out.find("zelvo: " + c.file.string() + ": " + c.words + "\n"), std::string::npos)
        << out;
    EXPECT_EQ(ztest::ReadFile(c.file.string() + ".bad"), garbage);

    out = Panes({});
    ASSERT_EQ(Lines(out, 'M').size(), 1u) << out;
    EXPECT_NE(out.find("\n" + c.file.string() + "\n"), std::string::npos) << out;
    out = Panes({});
    EXPECT_TRUE(Lines(out, 'M').empty()) << out;
    fs::remove(c.file.string() + ".bad");
  }
}

// A store kept aside by a run before this one is told once at the next start with a window, in the
// words of what became of it: a library a console scan made again is told as made again (its
// folders came over), whether or not the scan lived to note it; a damaged copy no note names is
// named by its store; a cache's copy is not named. The start after has nothing to say.
TEST_F(DataSafetyTest, AStoreKeptAsideByAnEarlierRunIsToldOnceInTheWordsOfWhatBecameOfIt) {
  const fs::path music = TaggedTracks("music", "Dawn", 3);
  const std::string remade =
      "Your library could not be read, so a new library was made in its place. The damaged file "
      "was kept beside it with the suffix .bad:\n" +
      DbPath().string();
  const std::string foldersCame = "Your music folders came over to the new library";
  const std::string startedWithout = "the program started without it";
  const auto scan = [&] {
    std::string out;
    EXPECT_EQ(Scan({music}, out), 0) << out;
    return out;
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> told;     // in the one message (none: no message)
    std::vector<std::string> notTold;  // nowhere in it
  };
  const Case cases[] = {
      {"a library a console scan made again",
       [&] {
         scan();
         libtest::DamageBytes(DbPath(), 0, 100);
         EXPECT_NE(scan().find("3 tracks"), std::string::npos);
       },
       {remade + "\n\n" + foldersCame},
       {startedWithout}},
      {"a library kept aside by a scan stopped before its note",
       [&] {
         scan();
         fs::rename(DbPath(), DbPath().string() + ".bad");
       },
       {remade},
       {startedWithout, foldersCame}},
      {"a second copy of a library whose first was told",
       [&] {
         scan();
         ztest::WriteFile(DbPath().string() + ".bad", "told before");
         ztest::WriteFile(DataDir() / DataFile::kUnreadableListName,
                          "told " + DbPath().string() + ".bad\n");
         fs::rename(DbPath(), DbPath().string() + ".bad.1");
       },
       {remade},
       {startedWithout}},
      {"a playlist kept aside by a run stopped before its note",
       [&] { ztest::WriteFile(PlaylistFile("p").string() + ".bad", "garbage"); },
       {startedWithout +
        ". A damaged file was kept beside its place with the suffix .bad; a "
        "file that could not be read was left as it is:\n" +
        PlaylistFile("p").string()},
       {remade}},
      {"a copy told before",
       [&] {
         ztest::WriteFile(DataDir() / "settings.json.bad", "garbage");
         ztest::WriteFile(DataDir() / DataFile::kUnreadableListName,
                          "told " + (DataDir() / "settings.json.bad").string() + "\n");
       },
       {},
       {}},
      {"the cover catalogue's copy",
       [&] { ztest::WriteFile(DataDir() / "cover_catalog.db.bad", "garbage"); },
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(DataDir());
    c.make();
    std::string out = Panes({});
    const auto messages = Lines(out, 'M');
    if (c.told.empty()) {
      EXPECT_TRUE(messages.empty()) << out;
    } else {
      ASSERT_EQ(messages.size(), 1u) << out;
    }
    for (const std::string& words : c.told) EXPECT_NE(out.find(words), std::string::npos) << out;
    for (const std::string& words : c.notTold) EXPECT_EQ(out.find(words), std::string::npos) << out;
    out = Panes({});
    EXPECT_TRUE(Lines(out, 'M').empty()) << out;
  }
}

// A cut or garbage settings file and a damaged statistics file: the start names the file, keeps
// the damaged text aside before anything writes (every damage its own copy: a second one of the
// same store keeps the first), and the settings keys that could still be read apply.
TEST_F(DataSafetyTest, ADamagedSettingsOrStatisticsFileIsNamedAndEveryDamagedCopyIsKept) {
  AppSettings kept;
  kept.minimizeToTray = true;  // the default is false
  const std::string settingsText = SettingsStore::BuildText(kept);
  const std::string cut = settingsText.substr(0, settingsText.find("\"dsdPcmSampleRate\""));
  struct Case {
    const char* name;
    std::string file;
    std::string first;   // the first damaged text
    std::string second;  // the next start's
  };
  const Case cases[] = {
      {"settings", "settings.json", cut, "not json at all"},
      {"statistics", "track-stats.json",
       "{\"version\": 1, \"tracks\": [{\"path\": \"/m/a.flac\", \"rating\": 4}, {\"pa",
       "{\"version\": 1, \"tracks\": [{\"path\": \"/m/b.flac\", \"rating\": 2}"},
      {"session", "session.json", "{\"version\": 1, \"queue\": [\"/m/a.fl", "not a session \x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = DataDir() / c.file;
    const std::string bad = file.string() + ".bad";
    for (const std::string& text : {c.first, c.second}) {
      ztest::WriteFile(file, text);
      const std::string out = Panes({});
      ASSERT_EQ(Lines(out, 'M').size(), 1u) << out;
      EXPECT_NE(out.find("\n" + file.string() + "\n"), std::string::npos) << out;
      if (text == cut) {
        EXPECT_TRUE(SettingsStore::ParseText(ztest::ReadFile(file)).minimizeToTray);
      }
    }
    EXPECT_EQ(ztest::ReadFile(bad), c.first);
    EXPECT_EQ(ztest::ReadFile(bad + ".1"), c.second);
    EXPECT_FALSE(fs::exists(bad + ".2"));
    // Told once: the next start reads what the last one saved.
    const std::string out = Panes({});
    EXPECT_TRUE(Lines(out, 'M').empty()) << out;
  }
}

// A data folder that takes no files: the start says once that nothing of the run will be kept,
// and the session's saves that fail later in the run (opening a list saves it) add no box.
TEST_F(DataSafetyTest, AReadOnlyDataFolderIsToldOnceAtStart) {
  Panes({"add:" + WideToUtf8(Track("a"))});
  // (The simulated read-only folder refuses even the playlists folder that is there already.)
  fs::remove_all(DataDir() / "playlists");
  const std::string out = Panes({"view:playlists", "open:0", "add:" + WideToUtf8(Track("b"))}, 0,
                                "ZELVO_FS_FAULT=" + ztest::Quoted("EROFS:" + DataDir().string()));
  EXPECT_NE(out.find("session not saved: "), std::string::npos) << out;
  EXPECT_EQ(out.find("session not saved: "), out.rfind("session not saved: ")) << out;
  const auto messages = Lines(out, 'M');
  ASSERT_EQ(messages.size(), 1u) << out;
  EXPECT_EQ(messages[0][2], "The data folder " + DataDir().string() +
                                " cannot be written. The program runs, but nothing changed in "
                                "this run (settings, playlists, ratings, the session) will be "
                                "saved.");
}

// A data folder that takes no files, over a library made before: the library is read as it is
// and shown, and the read-only folder's message is the only one; nothing is written beside it.
TEST_F(DataSafetyTest, AReadOnlyDataFolderShowsTheLibraryAsItIs) {
  const fs::path a = TaggedTracks("a", "Dawn", 4);
  std::string out;
  ASSERT_EQ(Scan({a}, out), 0) << out;
  const std::string bytes = ztest::ReadFile(DbPath());
  out = Panes({"view:folders", "open:0"}, 0,
              "ZELVO_FS_FAULT=" + ztest::Quoted("EROFS:" + DataDir().string()));
  const auto messages = Lines(out, 'M');
  ASSERT_EQ(messages.size(), 1u) << out;
  EXPECT_EQ(
      messages[0][2].rfind("The data folder " + DataDir().string() + " cannot be written.", 0), 0u)
      << out;
  EXPECT_EQ(Lines(out, 'T').size(), 4u) << out;
  EXPECT_EQ(ztest::ReadFile(DbPath()), bytes);
  EXPECT_FALSE(fs::exists(DbPath().string() + "-wal"));
  EXPECT_FALSE(fs::exists(DbPath().string() + ".bad"));
}

// A library whose log index cannot be made beside it (a device that takes no byte in its place):
// --panes shows every track with one line saying why the library is read-only and no message;
// once the index can be made the line is gone.
TEST_F(DataSafetyTest, ALibraryThatCannotBeOpenedForWritingIsShownWholeWithWhy) {
  const fs::path a = TaggedTracks("a", "Dawn", 4);
  std::string out;
  ASSERT_EQ(Scan({a}, out), 0) << out;
  const fs::path index = DbPath().string() + "-shm";
  fs::create_symlink("/dev/full", index);
  out = Panes({"view:folders", "open:0"});
  EXPECT_EQ(Lines(out, 'T').size(), 4u) << out;
  EXPECT_TRUE(Lines(out, 'M').empty()) << out;
  const auto footer = Lines(out, 'B');
  ASSERT_EQ(footer.size(), 1u) << out;
  EXPECT_EQ(footer[0][1].rfind("The library is read-only: ", 0), 0u) << out;
  fs::remove(index);
  out = Panes({"view:folders", "open:0"});
  EXPECT_EQ(Lines(out, 'T').size(), 4u) << out;
  EXPECT_EQ(out.find("read-only"), std::string::npos) << out;
}

// A first scan that a full disk stopped, its reason lost with it (the disk refused even that
// file's bytes): the next start tells it in words in the interface's language, finishes the
// scan, and the start after has nothing to say.
TEST_F(DataSafetyTest, AScanAFullDiskStoppedIsToldInWordsAndFinishedAtTheNextStart) {
  const fs::path a = TaggedTracks("a", "Dawn", 4);
  const fs::path kept = DataDir() / "media-library.scan-failure";
  struct Case {
    const char* language;
    const char* words;
  };
  const Case cases[] = {
      {"en-US", "the disk had no room left even to note why"},
      {"de-DE", "auf dem Datenträger war nicht einmal Platz"},
      {"fr-FR", "le disque n’avait même plus la place"},
      {"ja-JP", "理由を書き残す空きさえ"},
      {"zh-CN", "磁盘连记下原因的空间都没有了"},
      {"zh-TW", "磁碟連記下原因的空間都沒有了"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    fs::remove_all(DataDir());
    {
      MediaLibrary library;
      ASSERT_TRUE(library.ReplaceFolders({{a.u16string(), true}})) << library.LastError();
    }
    ztest::WriteFile(kept, "");

    std::string out = Panes({}, 0, "", c.language);
    const auto messages = Lines(out, 'M');
    ASSERT_EQ(messages.size(), 1u) << out;
    EXPECT_NE(messages[0][2].find(c.words), std::string::npos) << out;
    // The reason sits in the message's one pair of brackets, with none of its own.
    size_t opening = 0;
    for (const std::string_view bracket : {"(", "（"})
      for (size_t at = messages[0][2].find(bracket); at != std::string::npos;
           at = messages[0][2].find(bracket, at + 1))
        ++opening;
    EXPECT_EQ(opening, 1u) << out;
    EXPECT_EQ(out.find("error.library"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(kept));
    ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
    EXPECT_EQ(Lib().TrackCount(), 4);
    Restart();

    out = Panes({}, 0, "", c.language);
    EXPECT_TRUE(Lines(out, 'M').empty()) << out;
  }
}

// A library damaged in its header, its schema, its folder list's page or its data pages (garbage
// over a library the program made): the start says so in one message, keeps the file aside
// byte for byte, and the user's folders are scanned into a new library with every track; a new
// playlist is made as on a whole library. The next start has nothing to say.
TEST_F(DataSafetyTest, ADamagedLibraryIsKeptAsideAndComesBackWithItsFoldersAndTracks) {
  constexpr int kTracks = 40;
  const fs::path music = Base().Path() / "music";
  for (int i = 0; i < kTracks; ++i) {
    const std::string title = "Track " + std::to_string(i);
    ztest::WriteFile(
        music / (title + ".flac"),
        tagtest::FlacFile(
            {{0, tagtest::StreamInfoBody()},
             {4, tagtest::VorbisCommentBody(
                     "zelvo", {"TITLE=" + title, "ARTIST=Artist " + std::to_string(i % 4)})},
             {1, std::string(6000, '\0')}},
            tagtest::FlacAudio()));
  }
  const auto saved = [](const std::string& out) {
    std::vector<std::string> names;
    for (const auto& row : Lines(out, 'L'))
      if (row[2] == "Saved") names.push_back(row[3]);
    return names;
  };
  const std::string told =
      "Your library could not be read, so a new library was made in its place. The damaged file "
      "was kept beside it with the suffix .bad:\n" +
      DbPath().string() +
      "\n\nYour music folders came over to the new library, and their tracks are scanned into it "
      "again.";

  for (const libtest::LibraryDamage& damage : libtest::kLibraryDamages) {
    SCOPED_TRACE(damage.name);
    fs::remove_all(DataDir());
    std::string scan;
    ASSERT_EQ(ztest::RunCommand(ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --scan " +
                                    ztest::Quoted(music) + " 2>&1",
                                scan),
              0)
        << scan;
    const std::string bytes = damage.apply(DbPath());

    std::string out = Panes({"new", "view:playlists"});
    ASSERT_EQ(Lines(out, 'M').size(), 1u) << out;
    EXPECT_NE(out.find(told), std::string::npos) << out;
    EXPECT_EQ(ztest::ReadFile(DbPath().string() + ".bad"), bytes);
    EXPECT_EQ(saved(out), std::vector<std::string>{"New playlist"}) << out;
    Restart();
    ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
    EXPECT_EQ(Lib().TrackCount(), kTracks);
    const std::vector<LibraryFolder> folders = Lib().Folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(WideToUtf8(folders[0].path), music.string());
    Restart();

    out = Panes({"view:playlists"});
    EXPECT_TRUE(Lines(out, 'M').empty()) << out;
    EXPECT_EQ(saved(out), std::vector<std::string>{"New playlist"}) << out;
  }
}

// A console scan over a library whose folder list's page is damaged: the scan keeps the file
// aside, takes its folders into a new library and scans them all (the copy of the list agrees).
TEST_F(DataSafetyTest, AConsoleScanOverADamagedFolderListScansIntoANewLibrary) {
  const fs::path a = TaggedTracks("a", "Dawn", 12);
  const fs::path b = TaggedTracks("b", "Dusk", 9);
  std::string out;
  ASSERT_EQ(Scan({a, b}, out), 0) << out;
  const std::string bytes = libtest::DamageRootPage(DbPath(), "folders");

  EXPECT_EQ(Scan({a, b}, out), 0) << out;
  EXPECT_NE(out.find("21 tracks"), std::string::npos) << out;
  EXPECT_NE(out.find("zelvo: " + DbPath().string() + ": could not be read"), std::string::npos)
      << out;
  EXPECT_EQ(ztest::ReadFile(DbPath().string() + ".bad"), bytes);
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  EXPECT_EQ(Lib().TrackCount(), 21);
  const std::vector<LibraryFolder> folders = Lib().Folders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(WideToUtf8(folders[0].path), a.string());
  EXPECT_EQ(WideToUtf8(folders[1].path), b.string());
  EXPECT_TRUE(Lib().ScanFailure().empty()) << Lib().ScanFailure();
  Restart();

  // The window's next start names the file once and has nothing more to say.
  EXPECT_EQ(Lines(Panes({}), 'M').size(), 1u);
  EXPECT_TRUE(Lines(Panes({}), 'M').empty());
}

// The copy of the folder list beside the library says what the library's list says after every
// start: a garbage copy, one of an older list and one naming a folder twice (and a relative one)
// are written again. Read in place of a damaged list, a copy's double and relative folder are
// left out.
TEST_F(DataSafetyTest, TheFolderListsCopyIsCorrectedWheneverTheLibraryReadsItsList) {
  const fs::path a = TaggedTracks("a", "Dawn", 3);
  const fs::path b = TaggedTracks("b", "Dusk", 2);
  std::string out;
  ASSERT_EQ(Scan({a, b}, out), 0) << out;
  const fs::path copy = DataDir() / "library-folders.json";
  const std::string whole = ztest::ReadFile(copy);
  const auto entry = [](const std::string& path) {
    return "{\"path\": \"" + path + "\", \"recursive\": true}";
  };
  const std::string doubled = "{\"version\": 1, \"folders\": [" + entry(a.string()) + ", " +
                              entry(a.string()) + ", " + entry("music") + ", " + entry(b.string()) +
                              "]}";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"garbage", "no list at all \x01\x02"},
      {"an older list", "{\"version\": 1, \"folders\": [" + entry(a.string()) + "]}"},
      {"a folder twice", doubled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::WriteFile(copy, c.text);
    out = Panes({});
    EXPECT_TRUE(Lines(out, 'M').empty()) << out;
    EXPECT_EQ(ztest::ReadFile(copy), whole);
  }
  // Only the copy that was no list is kept aside, as it was found.
  EXPECT_EQ(ztest::ReadFile(copy.string() + ".bad"), cases[0].text);
  EXPECT_FALSE(fs::exists(copy.string() + ".bad.1"));

  ztest::WriteFile(copy, doubled);
  libtest::DamageRootPage(DbPath(), "folders");
  out = Panes({});
  ASSERT_EQ(Lines(out, 'M').size(), 1u) << out;
  EXPECT_NE(out.find("Your music folders came over to the new library"), std::string::npos) << out;
  EXPECT_EQ(ztest::ReadFile(copy), whole);
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  EXPECT_EQ(Lib().TrackCount(), 5);
  const std::vector<LibraryFolder> folders = Lib().Folders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(WideToUtf8(folders[0].path), a.string());
  EXPECT_EQ(WideToUtf8(folders[1].path), b.string());
}

// The folder list is never lost: a damaged library and a damaged copy of its list are both kept
// aside as found and named in one message, once; a library made anew where its file went missing
// takes the folders its copy names.
TEST_F(DataSafetyTest, TheFolderListIsNeverWrittenOverByAnEmptyOne) {
  const fs::path a = TaggedTracks("a", "Dawn", 2);
  std::string out;
  ASSERT_EQ(Scan({a}, out), 0) << out;
  const fs::path copy = DataDir() / "library-folders.json";
  const std::string whole = ztest::ReadFile(copy);
  ASSERT_NE(whole.find(a.string()), std::string::npos) << whole;
  struct Case {
    const char* name;
    std::string copyText;  // what the copy holds before the start
  };
  const Case cases[] = {
      {"garbage", "{\"version\": 1, \"folders\": [" + std::string(3000, '\xA5')},
      {"an empty file", ""},
      {"a folder with a control character",
       "{\"version\": 1, \"folders\": [{\"path\": \"/m\\u0000x\", \"recursive\": true}]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::WriteFile(copy, c.copyText);
    const std::string library = libtest::DamageBytes(DbPath(), 0, 100);
    out = Panes({});
    const auto messages = Lines(out, 'M');
    ASSERT_EQ(messages.size(), 1u) << out;
    // The copy among the stores started without, the library as made again with its folders lost.
    EXPECT_NE(out.find("\n" + copy.string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("a new library was made in its place"), std::string::npos) << out;
    EXPECT_NE(out.find("\n" + DbPath().string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("The list of your music folders could not be read"), std::string::npos)
        << out;
    EXPECT_EQ(ztest::ReadFile(copy.string() + ".bad"), c.copyText);
    EXPECT_EQ(ztest::ReadFile(DbPath().string() + ".bad"), library);
    // Whatever the copy holds now, it names no folder it did not find (the start's list is empty)
    // and was written over nothing.
    EXPECT_TRUE(Lines(Panes({}), 'M').empty());
    for (const char* bad : {".bad", ".bad-wal", ".bad-shm"}) fs::remove(DbPath().string() + bad);
    fs::remove(copy.string() + ".bad");
    ASSERT_EQ(Scan({a}, out), 0) << out;
    ASSERT_EQ(ztest::ReadFile(copy), whole);
  }

  // The library's file gone: the new one takes the folders its copy keeps.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(DbPath().string() + suffix);
  Restart();
  ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
  EXPECT_TRUE(Lib().Persist()) << Lib().LastError();
  EXPECT_EQ(ztest::ReadFile(copy), whole);
  const std::vector<LibraryFolder> folders = Lib().Folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].path, a.u16string());
  EXPECT_FALSE(fs::exists(copy.string() + ".bad"));
}

// A folder whose name holds a control character joins the list by no road: the console's scan and
// the settings dialog's Add refuse it with the reason, and one found in the library's rows, in the
// copy standing in for them or in a list given to the library is left out; the list keeps its
// other folders and the copy never holds such a name.
TEST_F(DataSafetyTest, AFolderNamedWithAControlCharacterIsRefusedOnEveryRoad) {
  const fs::path good = TaggedTracks("a", "Dawn", 2);
  const fs::path bad = Base().Path() / "b\x01x";
  fs::create_directories(bad);
  const fs::path copy = DataDir() / "library-folders.json";
  const std::string reason =
      "A music folder's name cannot hold a control character (such as a line break): ";
  const std::string shownBad = Base().Path().string() + "/b\\x01x";
  const auto entry = [](const std::string& path) {
    return "{\"path\": \"" + path + "\", \"recursive\": true}";
  };
  struct Case {
    const char* name;
    std::function<std::string()> road;  // what the road printed
    std::string shown;                  // the words it tells, empty where only the log tells
  };
  const Case cases[] = {
      {"the console's scan",
       [&] {
         std::string out;
         EXPECT_EQ(Scan({good, bad}, out), 2) << out;
         return out;
       },
       "zelvo: " + reason + Base().Path().string() + "/b\\x01x\n"},
      {"the settings dialog's Add",
       [&] {
         std::string out;
         EXPECT_EQ(ztest::RunCommand("env -u DISPLAY " +
                                         ztest::Quoted(ztest::ConsoleProgram("zelvo")) +
                                         " --dialog settings --lang en-US --do page:4 --do " +
                                         ztest::Quoted("choose:" + bad.string()) +
                                         " --do click:5532 --do click:1 2>&1",
                                     out),
                   0)
             << out;
         return out;
       },
       "M error \"Settings\" \"" + reason + Base().Path().string() + "/b\\\\x01x\" ok\n"},
      {"the library's rows",
       [&] {
         PeerExec("INSERT INTO folders(path, recursive) VALUES('" + Base().Path().string() +
                  "/b' || char(1) || 'x', 1);");
         return Panes({});
       },
       ""},
      {"the copy standing in for damaged rows",
       [&] {
         ztest::WriteFile(copy, "{\"version\": 1, \"folders\": [" + entry(good.string()) + ", " +
                                    entry(Base().Path().string() + "/b\\u0001x") + "]}");
         libtest::DamageRootPage(DbPath(), "folders");
         return Panes({});
       },
       ""},
      {"a list given to the library",
       [&] {
         EXPECT_TRUE(Lib().ReplaceFolders({{good.u16string(), true}, {bad.u16string(), true}}));
         return std::string();
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_EQ(Scan({good}, out), 0) << out;
    const std::string before = ztest::ReadFile(copy);
    out = c.road();
    if (!c.shown.empty()) {
      EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    }
    Restart();
    ASSERT_TRUE(OpenLibrary()) << Lib().LastError();
    const std::vector<LibraryFolder> folders = Lib().Folders();
    ASSERT_EQ(folders.size(), 1u) << out;
    EXPECT_EQ(folders[0].path, good.u16string());
    EXPECT_EQ(ztest::ReadFile(copy), before);
    Restart();
  }
}

// A library damaged where its folder list lives, with no copy of the list beside it (a library
// made before copies were kept, its copy lost): the one message says that the folders must be
// chosen again.
TEST_F(DataSafetyTest, ADamagedLibraryWithoutACopyOfItsFolderListSaysTheFoldersAreGone) {
  const fs::path music = Base().Path() / "music";
  ztest::WriteFile(music / "a.flac", "fLaC" + std::string(252, '\0'));
  std::string scan;
  ASSERT_EQ(ztest::RunCommand(ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --scan " +
                                  ztest::Quoted(music) + " 2>&1",
                              scan),
            0)
      << scan;
  fs::remove(DataDir() / "library-folders.json");
  libtest::DamageBytes(DbPath(), 0, 100);

  const std::string out = Panes({});
  ASSERT_EQ(Lines(out, 'M').size(), 1u) << out;
  EXPECT_NE(out.find("\n\nThe list of your music folders could not be read with it: if you "
                     "had added music folders, add them again in the settings."),
            std::string::npos)
      << out;
}

// What saves stopped by a kill left in the data folder is gone after a start, never a file the
// program did not make; a list whose file no index names (a create stopped between its two writes)
// is listed again under its own name and told once.
TEST_F(DataSafetyTest, AStartRemovesLeftoverTemporariesAndListsAnUnlistedPlaylistAgain) {
  std::string id;
  {
    PlaylistStore store;
    ASSERT_TRUE(store.Load()) << store.LastError();
    ASSERT_TRUE(store.Create(u"Keep", {Track("a")}, &id));
  }
  const fs::path orphan = PlaylistFile("pl_orphan");
  SavedPlaylist found;
  found.id = "pl_orphan";
  found.name = u"Found";
  found.items = {Track("b"), Track("c")};
  const std::string orphanText = PlaylistStore::PlaylistText(found);
  ztest::WriteFile(orphan, orphanText);
  ztest::WriteFile(DataDir() / "settings.json", "{}");
  struct Case {
    fs::path path;
    bool gone;
  };
  const std::vector<Case> cases = {
      {DataDir() / "settings.json.tmp", true},
      {DataDir() / "playlists" / "index.json.tmp", true},
      {PlaylistFile(id).string() + ".tmp", true},
      {DataDir() / "lyrics.tmp", false},
      {DataDir() / "settings.json.tmp.1", false},
      // A playlist's temporary without its file, cut short: no list anyone saw.
      {DataDir() / "playlists" / "pl_gone.json.tmp", true},
  };
  for (const Case& c : cases) ztest::WriteFile(c.path, "left");
  // A tag save a kill stopped mid-copy: the journal names its temporary, which goes; another
  // file's is not the journal's to take.
  const fs::path music(Track("a"));
  const fs::path rewriteTemp = music.string() + ".zelvo-tmp.Ab12Cd";
  ztest::WriteFile(DataDir() / "tag-rewrites.journal", rewriteTemp.string() + "\n");
  const fs::path otherTemp = fs::path(Track("b")).string() + ".zelvo-tmp.Ab12Cd";
  ztest::WriteFile(rewriteTemp, "left");
  ztest::WriteFile(otherTemp, "left");
  const auto listed = [](const std::string& out) {
    std::vector<std::string> rows;
    for (const auto& row : Lines(out, 'L'))
      if (row[2] == "Saved") rows.push_back(row[3] + " " + row[4]);
    return rows;
  };
  const std::vector<std::string> both = {"Keep 1", "Found 2"};

  std::string out = Panes({"view:playlists"});
  for (const Case& c : cases) EXPECT_EQ(fs::exists(c.path), !c.gone) << c.path;
  EXPECT_FALSE(fs::exists(rewriteTemp));
  EXPECT_FALSE(fs::exists(DataDir() / "tag-rewrites.journal"));
  EXPECT_EQ(ztest::ReadFile(otherTemp), "left");
  ASSERT_EQ(Lines(out, 'M').size(), 1u) << out;
  EXPECT_EQ(Lines(out, 'M')[0][2],
            "These playlists were missing from your list of playlists and are listed again:");
  EXPECT_NE(out.find("\nFound\n"), std::string::npos) << out;
  EXPECT_EQ(listed(out), both) << out;
  EXPECT_EQ(ztest::ReadFile(orphan), orphanText);

  // The next start lists it as any other, without a word.
  out = Panes({"view:playlists", "open:2"});
  EXPECT_TRUE(Lines(out, 'M').empty()) << out;
  EXPECT_EQ(listed(out), both) << out;
  EXPECT_EQ(Lines(out, 'T').size(), 2u) << out;
}

// A rating on a full disk: one message, the music file and the statistics keep what they had, and
// no stars are shown, in this run or the next.
TEST_F(DataSafetyTest, ARatingOnAFullDiskIsToldOnceAndShowsNoStars) {
  const fs::path song = Base().Path() / "loose" / "song.mp3";
  fs::create_directories(song.parent_path());
  fs::copy_file(ztest::FixturePath(ztest::AudioFixture::Mp3), song);
  Panes({"add:" + song.string()});
  const std::string before = ztest::ReadFile(song);
  const fs::path stats = DataDir() / "track-stats.json";
  const std::string statsBefore = fs::exists(stats) ? ztest::ReadFile(stats) : "";
  const auto rated = [](const std::string& out) {
    size_t count = 0;
    for (const auto& r : ztest::TaggedLines(out, 'L'))
      count += r[3].find("\u2605") != std::string::npos;
    return count;
  };
  const std::string full = "ZELVO_FS_FAULT=" + ztest::Quoted("ENOSPC:" + Base().Path().string());
  std::string out = Panes({"view:playlists", "open:0", "rate:0:4", "view:ratings"}, 0, full);
  // The rating's message, and the session's (saved on the way) once.
  const auto messages = Lines(out, 'M');
  ASSERT_EQ(messages.size(), 2u) << out;
  EXPECT_EQ(messages[0][2], "The rating could not be saved to " + stats.string() +
                                ". The track keeps its former rating.");
  EXPECT_EQ(messages[1][2].rfind("The session could not be saved to ", 0), 0u) << out;
  EXPECT_EQ(rated(out), 0u) << out;
  EXPECT_EQ(ztest::ReadFile(song), before);
  EXPECT_EQ(fs::exists(stats) ? ztest::ReadFile(stats) : "", statsBefore);

  out = Panes({"view:ratings"});
  EXPECT_EQ(rated(out), 0u) << out;
  EXPECT_TRUE(Lines(out, 'M').empty()) << out;
}

// Statistics saves that fail while the program runs are told once in the run, however many fail
// (the session's once too: see the rating on a full disk).
TEST_F(DataSafetyTest, ASessionOrStatisticsSaveThatFailsIsToldOncePerRun) {
  const fs::path song = Base().Path() / "loose" / "song.mp3";
  fs::create_directories(song.parent_path());
  fs::copy_file(ztest::FixturePath(ztest::AudioFixture::Mp3), song);
  Panes({"add:" + song.string()});
  const std::string full = "ZELVO_FS_FAULT=" + ztest::Quoted("ENOSPC:" + DataDir().string());
  const std::string out = Panes(
      {"view:playlists", "open:0", "fav:0", "unfav:0", "fav:0", "rate:0:3", "rate:0:2"}, 0, full);
  const auto count = [&](const std::string& text) {
    size_t n = 0;
    for (const auto& m : Lines(out, 'M')) n += m[2] == text;
    return n;
  };
  EXPECT_EQ(count("The listening statistics could not be saved to " +
                  (DataDir() / "track-stats.json").string() +
                  ". The program goes on counting and tries again."),
            1u)
      << out;
  // The terminal hears of the session once too.
  size_t notSaved = 0;
  for (size_t at = out.find("session not saved: "); at != std::string::npos;
       at = out.find("session not saved: ", at + 1))
    ++notSaved;
  EXPECT_EQ(notSaved, 1u) << out;
}

// Every store tells its failures in the interface's language: a playlist edit and the session on
// a full disk, a tag save on a read-only file. Nothing the runs print is in another script.
TEST_F(DataSafetyTest, StoreFailuresAreToldInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    const char* playlistNotWritten;
    const char* sessionNotWritten;
    const char* readOnly;
  };
  const Case cases[] = {
      {"en-US", "Writing the playlist file failed",
       "session not saved: Writing the session file failed",
       "The file is read-only; nothing was written"},
      {"de-DE", "Schreiben der Datei der Wiedergabeliste fehlgeschlagen",
       "Sitzung nicht gespeichert: Schreiben der Sitzungsdatei fehlgeschlagen",
       "Die Datei ist schreibgeschützt; es wurde nichts geschrieben"},
  };
  {
    PlaylistStore store;
    ASSERT_TRUE(store.Load()) << store.LastError();
    ASSERT_TRUE(store.Create(u"Keep", {Track("a")}, nullptr));
  }
  const fs::path song = Base().Path() / "loose" / "song.mp3";
  fs::create_directories(song.parent_path());
  fs::copy_file(ztest::FixturePath(ztest::AudioFixture::Mp3), song);
  fs::permissions(song, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string before = ztest::ReadFile(song);
  const std::string full = "ZELVO_FS_FAULT=" + ztest::Quoted("ENOSPC:" + DataDir().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string out =
        Panes({"view:playlists", "open:1", "add:" + WideToUtf8(Track("b"))}, 0, full, c.language);
    size_t told = 0;
    for (const auto& m : Lines(out, 'M')) told += m[2] == c.playlistNotWritten;
    EXPECT_EQ(told, 1u) << out;
    EXPECT_NE(out.find(c.sessionNotWritten), std::string::npos) << out;
    EXPECT_FALSE(ztest::HasCjk(out)) << out;

    std::string tagOut;
    EXPECT_EQ(
        ztest::RunCommand(ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --console --lang " +
                              c.language + " --set-tag title=X " + ztest::Quoted(song) + " 2>&1",
                          tagOut),
        1);
    EXPECT_EQ(tagOut, "zelvo: " + song.string() + ": " + c.readOnly + "\n");
    EXPECT_EQ(ztest::ReadFile(song), before);
  }
}

}  // namespace
