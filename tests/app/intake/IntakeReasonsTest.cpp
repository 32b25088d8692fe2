// Why a path handed to the program is left out, told the same on every road: given at start or
// handed over by a second start (the command line queues its paths as a hand-off does), dropped on
// the main window or on the track list, and played by the console. Each reason is one line
// naming the path: not found, a folder without audio, no permission to read, no audio data.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/intake/AppIntake.h"
#include "app/intake/PathIntake.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace intake_reasons_test {

namespace fs = std::filesystem;

namespace {

enum class Road { HandOff, MainWindowDrop, TrackListDrop, Console };

const char* RoadName(Road road) {
  switch (road) {
    case Road::HandOff:
      return "start and hand-off";
    case Road::MainWindowDrop:
      return "main-window drop";
    case Road::TrackListDrop:
      return "track-list drop";
    case Road::Console:
      return "console";
  }
  return "";
}

// The lines the road told about the path (the program's log lines, or the console's error
// stream); the messages the window showed, when given.
std::vector<std::string> Told(Road road, const fs::path& path, const fs::path& closed,
                              std::vector<std::string>* shown = nullptr) {
  const std::u16string wide = path.u16string();
  std::vector<std::string> lines;
  if (road == Road::Console) {
    std::string env = "LC_ALL=C.UTF-8 ";
    env += "ZELVO_FS_FAULT=" + ztest::Quoted("EACCES:" + closed.string()) + " ";
    std::string out;
    ztest::RunCommand(env + ztest::Quoted(ztest::ConsoleProgram("zelvo")) +
                          " --console --lang en-US --device null " + ztest::Quoted(path),
                      out);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("zelvo: ", 0) == 0 && line.find(path.string()) != std::string::npos)
        lines.push_back(line.substr(7));
    }
    return lines;
  }
  // In the program: the closed file refuses to open, read or list.
  const zfs::ScopedFaultInjector fault([closed = closed.u16string()](zfs::FsOp op,
                                                                     std::u16string_view at) {
    const bool reading = op == zfs::FsOp::Open || op == zfs::FsOp::Read || op == zfs::FsOp::List;
    return reading && at == closed ? EACCES : 0;
  });
  PlayQueue queue;
  AppIntake::Hooks hooks;
  hooks.report = [&lines](const std::string& line) { lines.push_back(line); };
  hooks.message = [shown](const char*, const std::u16string& text, bool) {
    if (shown) shown->push_back(WideToUtf8(text));
  };
  AppIntake intake(queue, hooks);
  switch (road) {
    case Road::HandOff:
      intake.QueuePendingOpenPaths({wide});
      EXPECT_TRUE(intake.TakePendingOpenPaths().empty());
      break;
    case Road::MainWindowDrop:
      intake.Media().HandleMainWindowDrop({wide});
      break;
    case Road::TrackListDrop:
      intake.Media().HandleListDrop({wide}, true);
      break;
    case Road::Console:
      break;
  }
  EXPECT_TRUE(queue.items.empty());
  return lines;
}

}  // namespace

TEST(IntakeReasons, EachRoadTellsTheTrueReasonInOneLine) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  const fs::path missing = dir / "gone.flac";
  const fs::path folder = dir / "Notes";
  ztest::WriteFile(folder / "readme.txt", "no music here");
  const fs::path closed = dir / "closed.flac";
  ztest::WriteFile(closed, flac);
  const fs::path text = dir / "letter.mp3";
  ztest::WriteFile(text, "Dear friend, this is a letter and no song at all.\n");
  const fs::path page = dir / "page.mp3";
  ztest::WriteFile(page, "<!DOCTYPE html><html><body>" + std::string(3000, ' '));
  struct Case {
    fs::path path;
    // The words after the path in the program's log (the drops scan a folder's sub-folders too),
    // and the console's line.
    const char* handOff;
    const char* drop;
    std::string console;
  };
  const Case cases[] = {
      {missing, "not found", "not found", "The file does not exist: " + missing.string()},
      {folder, "no audio files directly in this folder",
       "no audio files in this folder or below it",
       "This is a folder, not a file: " + folder.string()},
      {closed, "no permission to read it", "no permission to read it",
       "The file cannot be opened (permission denied): " + closed.string()},
      {text, "not an audio file", "not an audio file",
       "The file holds no valid audio data: " + text.string()},
      {page, "a web page, not audio", "a web page, not audio",
       "The file is a web page or XML document, not audio: " + page.string()},
  };
  for (const Road road :
       {Road::HandOff, Road::MainWindowDrop, Road::TrackListDrop, Road::Console}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(RoadName(road)) + ": " + c.path.filename().string());
      const std::string expected = road == Road::Console
                                       ? c.console
                                       : "Not opened: " + c.path.string() + " (" +
                                             (road == Road::HandOff ? c.handOff : c.drop) + ")";
      std::vector<std::string> shown;
      EXPECT_EQ(Told(road, c.path, closed, &shown), std::vector<std::string>{expected});
      // A window user is told the same, once.
      if (road != Road::Console) {
        EXPECT_EQ(shown, std::vector<std::string>{expected});
      }
    }
  }
}

// A damaged ZIP archive handed over or dropped beside a file that plays is named to the user
// once, and the file opens all the same.
TEST(IntakeReasons, ADamagedArchiveBesideAFileIsToldOnEveryRoad) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const fs::path flac = dir / "song.flac";
  fs::copy_file(ztest::FixturePath(ztest::AudioFixture::Flac), flac);
  const fs::path zip = dir / "broken.zip";
  ztest::WriteFile(zip, "PK\x03\x04" + std::string(2000, '\x7F'));
  const std::string told = "The ZIP archive " + zip.string() + " could not be read and was left out.";
  for (const Road road : {Road::HandOff, Road::MainWindowDrop, Road::TrackListDrop}) {
    SCOPED_TRACE(RoadName(road));
    PlayQueue queue;
    AppIntake::Hooks hooks;
    std::vector<std::string> shown;
    hooks.report = [](const std::string&) {};
    hooks.message = [&shown](const char*, const std::u16string& text, bool) {
      shown.push_back(WideToUtf8(text));
    };
    AppIntake intake(queue, hooks);
    const PathList paths = {zip.u16string(), flac.u16string()};
    switch (road) {
      case Road::HandOff:
        intake.QueuePendingOpenPaths(paths);
        intake.Media().OpenFilesWithProgress(intake.TakePendingOpenPaths(), true);
        break;
      case Road::MainWindowDrop:
        intake.Media().HandleMainWindowDrop(paths);
        break;
      default:
        intake.Media().HandleListDrop(paths, true);
        break;
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].substr(0, told.size()), told) << shown[0];
    // The track list adds to the shown list (none here); the other roads queue the file.
    EXPECT_EQ(queue.items.size(), road == Road::TrackListDrop ? 0u : 1u);
  }
}

// The reasons read in every language of the program, each one line naming the path.
TEST(IntakeReasons, TheReasonsSpeakEveryLanguageOnOneLine) {
  const std::vector<LeftOutPath> each = {
      {u"/m/a", LeftOutReason::NotAudio},    {u"/m/b", LeftOutReason::NotFound},
      {u"/m/c", LeftOutReason::NotRegular},  {u"/m/d", LeftOutReason::NoPermission},
      {u"/m/e", LeftOutReason::Unreadable},  {u"/m/f", LeftOutReason::FolderNoAudio},
      {u"/m/g", LeftOutReason::TreeNoAudio}, {u"/m/h", LeftOutReason::WebPage},
      {u"/m/i", LeftOutReason::TagsOnly},
  };
  for (const char* language : {"zh-CN", "zh-TW", "en-US", "ja-JP", "de-DE", "fr-FR"}) {
    SCOPED_TRACE(language);
    SetUiLanguage(language);
    std::vector<std::u16string> words;
    for (const LeftOutPath& path : each) {
      const std::u16string line = LeftOutText({path});
      EXPECT_NE(line.find(path.path), std::u16string::npos) << WideToUtf8(line);
      EXPECT_EQ(line.find(u'\n'), std::u16string::npos) << WideToUtf8(line);
      EXPECT_EQ(line.find(u"msg."), std::u16string::npos) << WideToUtf8(line);
      // Each reason has words of its own.
      std::u16string reason = line;
      reason.replace(line.find(path.path), path.path.size(), u"");
      for (const std::u16string& other : words) EXPECT_NE(reason, other) << WideToUtf8(line);
      words.push_back(reason);
    }
  }
  SetUiLanguage("en-US");
}

}  // namespace intake_reasons_test
