// The track properties window: the report's number formats, what it says about a file, a stream
// and a library CD track, and how its folder button reaches the desktop's file manager (a fake
// FileManager1 on the test's private session bus, a recording fake of the folder opener).
#include "dialogs/TrackPropertiesDialog.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "ProgressTestScene.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/MessageBox.h"
#include "dialogs/SkinManagerModel.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/sys/FileManager.h"
#include "support/CdImageFixtures.h"
#include "support/FakeFileManager.h"
#include "support/PrivateSessionBus.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace {

constexpr auto kEventWait = std::chrono::seconds(10);  // an upper bound; waits end on the event

// Clicks the folder button of the open window and records the message boxes; the window closes
// right after the click, or with untilBox at the first box (which may come from the pool).
std::vector<std::u16string> ClickOpenFolder(const std::u16string& path, bool untilBox = false) {
  ztest::ModalScene scene;
  std::vector<std::u16string> boxes;
  DialogWindow* dialog = nullptr;
  SetMessageBoxScript([&](const MessageBoxRequest& r) -> std::optional<int> {
    boxes.push_back(r.text);
    if (untilBox && dialog) dialog->End(kTrackPropsCloseId);
    return kMessageBoxOk;
  });
  scene.At(5, [&] {
    dialog = DialogWindow::Active();
    dialog->ClickControl(kTrackPropsOpenFolderId);
    if (!untilBox || !boxes.empty()) dialog->End(kTrackPropsCloseId);
  });
  ShowTrackPropertiesDialog(scene.Main(), path, nullptr);
  SetMessageBoxScript({});
  return boxes;
}

}  // namespace

TEST(TrackProperties, NumbersReadAsTheReportShowsThem) {
  SetUiLanguage("en-US");
  struct Case {
    std::u16string shown;
    std::u16string expected;
  };
  const Case cases[] = {
      {FormatTrackSize(1536), u"1.5 KB (1536 B)"},
      {FormatTrackSize(1048576), u"1.00 MB (1048576 B)"},
      {FormatTrackSize(1023), u"1023 B"},
      {FormatTrackSize(int64_t{3} << 30), u"3.00 GB (3221225472 B)"},
      {FormatTrackSize(-1), u"\u2014"},
      {FormatTrackBitRate(320000), u"320 kbps"},
      {FormatTrackBitRate(1411200), u"1.41 Mbps"},
      {FormatTrackBitRate(0), u"\u2014"},
      {FormatTrackSampleRate(44100), u"44100 Hz"},
      {FormatTrackSampleRate(48000), u"48 kHz"},
      {FormatTrackDuration(59.6), u"1:00"},
      {FormatTrackDuration(3725), u"1:02:05"},
      {FormatTrackDuration(std::numeric_limits<double>::infinity()), u"\u2014"},
      {FormatTrackDuration(std::nan("")), u"\u2014"},
      {FormatTrackDuration(1e300), u"\u2014"},
  };
  for (const Case& c : cases) EXPECT_EQ(WideToUtf8(c.shown), WideToUtf8(c.expected));
}

// Sizes and rates with a fraction take the language's decimal separator and units, in the track
// report and in the skin manager alike.
TEST(TrackProperties, SizesAndRatesAreWrittenAsTheLanguageWritesThem) {
  struct Case {
    const char* language;
    const char16_t *trackKb, *trackGb, *trackBytes, *mbps, *skinKb, *skinMb, *download;
  };
  const Case cases[] = {
      {"en-US", u"1.5 KB (1536 B)", u"3.00 GB (3221225472 B)", u"1023 B", u"1.41 Mbps", u"1.5 KB",
       u"3.00 MB", u"2.50M"},
      {"de-DE", u"1,5 KB (1536 B)", u"3,00 GB (3221225472 B)", u"1023 B", u"1,41 Mbps", u"1,5 KB",
       u"3,00 MB", u"2,50M"},
      {"fr-FR", u"1,5 Ko (1536 o)", u"3,00 Go (3221225472 o)", u"1023 o", u"1,41 Mbps", u"1,5 Ko",
       u"3,00 Mo", u"2,50M"},
      {"zh-CN", u"1.5 KB (1536 B)", u"3.00 GB (3221225472 B)", u"1023 B", u"1.41 Mbps", u"1.5 KB",
       u"3.00 MB", u"2.50M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetUiLanguage(c.language);
    EXPECT_EQ(FormatTrackSize(1536), c.trackKb);
    EXPECT_EQ(FormatTrackSize(int64_t{3} << 30), c.trackGb);
    EXPECT_EQ(FormatTrackSize(1023), c.trackBytes);
    EXPECT_EQ(FormatTrackBitRate(1411200), c.mbps);
    EXPECT_EQ(FormatSkinSize(1536), c.skinKb);
    EXPECT_EQ(FormatSkinSize(3 << 20), c.skinMb);
    EXPECT_EQ(FormatMegabytes(5 << 19), c.download);
  }
  SetUiLanguage("en-US");
}

TEST(TrackProperties, TheReportDescribesFileStreamAndLibraryCdTrack) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const auto mp3 = dir / "song.mp3";
  ztest::WriteFile(mp3, tagtest::Id3Tag(tagtest::Frame("TIT2", tagtest::Latin1Text("Hello"))) +
                            tagtest::Mp3Audio(40));
  const std::u16string file = tagtest::W(mp3);
  const std::u16string report = BuildTrackPropertiesReport(file, nullptr);
  EXPECT_NE(report.find(u"Kind: Local file\r\n"), std::u16string::npos) << WideToUtf8(report);
  EXPECT_NE(report.find(file + u"\r\n"), std::u16string::npos);
  const std::u16string size = Utf8ToWide(std::to_string(std::filesystem::file_size(mp3)));
  EXPECT_NE(report.find(u"(" + size + u" B)"), std::u16string::npos);
  EXPECT_NE(report.find(u"Sample rate: 44100 Hz"), std::u16string::npos);
  EXPECT_NE(report.find(u": Hello\r\n"), std::u16string::npos);

  // A file the decoder cannot open: the report ends after the size with the failure line.
  const auto junk = dir / "junk.mp3";
  ztest::WriteFile(junk, std::string(100, 'x'));
  const std::u16string bad = BuildTrackPropertiesReport(tagtest::W(junk), nullptr);
  EXPECT_EQ(bad.find(u"Codec"), std::u16string::npos);
  EXPECT_NE(bad.find(u"Size: 100 B"), std::u16string::npos);

  // What the player reports is used for the track it plays; a stream shows '/' separators.
  TrackInfo playing;
  playing.codecName = "aac";
  playing.bitRate = 128000;
  const std::u16string url = u"http://radio.example\\live";
  const std::u16string stream = BuildTrackPropertiesReport(url, &playing);
  EXPECT_NE(stream.find(u"Kind: Network stream"), std::u16string::npos);
  EXPECT_NE(stream.find(u"http://radio.example/live\r\n"), std::u16string::npos);
  EXPECT_NE(stream.find(u"Size: \u2014"), std::u16string::npos);
  EXPECT_NE(stream.find(u"Bit rate: 128 kbps"), std::u16string::npos);

  const std::u16string cd = TrackLocationText(u"cd-disc://0123abcd/3", TrackLocationKind::Cd);
  EXPECT_NE(cd.find(u"0123abcd"), std::u16string::npos) << WideToUtf8(cd);
}

// A track of a disc in a drive is named in the interface language; its virtual path stays as it is.
TEST(TrackProperties, ADriveCdTrackIsNamedInTheInterfaceLanguage) {
  const std::pair<const char*, std::u16string> cases[] = {
      {"en-US", u"E:\\  Track 07\r\nVirtual path: cd-audio://E/Track 07"},
      {"de-DE", u"E:\\  Titel 07\r\nVirtueller Pfad: cd-audio://E/Track 07"},
      {"fr-FR", u"E:\\  Piste 07\r\nChemin virtuel : cd-audio://E/Track 07"},
  };
  for (const auto& [language, text] : cases) {
    SCOPED_TRACE(language);
    SetUiLanguage(language);
    EXPECT_EQ(WideToUtf8(TrackLocationText(u"cd-audio://E/Track 07", TrackLocationKind::Cd)),
              WideToUtf8(text));
  }
  SetUiLanguage("en-US");
}

TEST(TrackProperties, AStreamCannotOpenAFolderAndALibraryCdTrackSaysSo) {
  SetUiLanguage("en-US");
  {
    ztest::ModalScene scene;
    bool enabled = true;
    scene.At(5, [&] {
      DialogWindow* d = DialogWindow::Active();
      enabled = d->Find(kTrackPropsOpenFolderId)->Enabled();
      d->End(2);
    });
    TrackInfo info;
    ShowTrackPropertiesDialog(scene.Main(), u"http://radio.example/live", &info);
    EXPECT_FALSE(enabled);
  }
  ztest::ScopedImageDrives drives;
  TrackInfo info;
  const std::vector<std::u16string> boxes = ClickOpenFolder(u"cd-disc://0123abcd/3");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], Localize("dlg.track_props.open_dir_fail_cd"));
}

TEST(TrackProperties, TheFolderButtonShowsTheFileInTheFileManager) {
  // The test's own bus: no file manager of the desktop holds the name or is started.
  ztest::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Started()) << bus.Why();
  ztest::TempDir dir;
  const auto mp3 = dir / "a b#.mp3";
  ztest::WriteFile(mp3, tagtest::Mp3Audio(4));
  ztest::FakeFileManager fileManager;
  EXPECT_TRUE(ClickOpenFolder(tagtest::W(mp3)).empty());
  // Asked from the pool: the window does not wait for the file manager.
  ASSERT_TRUE(fileManager.WaitForShown(kEventWait));
  const std::vector<std::string> shown = fileManager.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "file://" + dir.Str() + "/a%20b%23.mp3");
  EXPECT_EQ(shown[0], zsys::FileUri(tagtest::W(mp3)));
}

// Without a file manager on the bus and without the desktop's opener, the window says so once
// the asking (on the pool) found no way.
TEST(TrackProperties, WithNoWayToTheFolderTheWindowSaysSo) {
  ztest::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Started()) << bus.Why();
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const auto mp3 = dir / "music" / "x.mp3";
  ztest::WriteFile(mp3, tagtest::Mp3Audio(4));
  std::filesystem::create_directories(dir / "bin");
  ztest::ScopedEnv env("PATH", (dir / "bin").c_str());
  const std::vector<std::u16string> boxes = ClickOpenFolder(tagtest::W(mp3), /*untilBox=*/true);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], Localize("dlg.track_props.open_dir_fail"));
}

TEST(TrackProperties, WithoutAFileManagerTheFolderOpensWithTheDesktopOpener) {
  ztest::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Started()) << bus.Why();
  ztest::TempDir dir;
  const auto mp3 = dir / "music" / "x.mp3";
  ztest::WriteFile(mp3, tagtest::Mp3Audio(4));
  // A recording opener first on the search path.
  const auto bin = dir / "bin";
  const auto record = dir / "opened.txt";
  ztest::WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.string() +
                                         ".tmp\" && mv \"" + record.string() + ".tmp\" \"" +
                                         record.string() + "\"\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = bin.string() + ":" + std::getenv("PATH");
  ztest::ScopedEnv env("PATH", path.c_str());
  EXPECT_TRUE(ClickOpenFolder(tagtest::W(mp3)).empty());
  const auto deadline = std::chrono::steady_clock::now() + kEventWait;
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ztest::ReadFile(record), (dir / "music").string());
}
