// zelvo --panes: the program run headless on a user's library, each step acting on the panes as
// the user would, and the panes printed; the run's session is what the next run starts from.

#include "app/window/PanesDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/png/PngReader.h"
#include "library/LibraryFixture.h"
#include "library/PlaylistStore.h"
#include "metadata/TagService.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace panes_driver_test {

namespace fs = std::filesystem;

namespace {

std::vector<std::vector<std::string>> Lines(const std::string& out, char tag) {
  return ztest::TaggedLines(out, tag);
}

class PanesDriverTest : public libtest::LibraryTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
        << "the built-in skin is not built";
    // Three artists with two albums of two tracks each; files the program takes for FLAC.
    ASSERT_TRUE(OpenLibrary());
    std::vector<MediaLibrary::TrackRecord> records;
    for (const char* artist : {"Adams", "Baker", "Clark"}) {
      for (const char* album : {"One", "Two"}) {
        for (const char* track : {"01", "02"}) {
          const fs::path file = Base().Path() / "music" / artist / (std::string("cd-") + album) /
                                (std::string(track) + ".flac");
          WriteFlac(file);
          MediaLibrary::TrackRecord r =
              libtest::Record(file.u16string(), Utf8ToWide(track), Utf8ToWide(artist));
          AssignSharedText(r.tags.album, Utf8ToWide(std::string(artist) + " " + album));
          records.push_back(std::move(r));
        }
      }
    }
    Store(records);
    Restart();  // the program opens the library itself
  }

  static void WriteFlac(const fs::path& file) {
    ztest::WriteFile(file, "fLaC" + std::string(252, '\0'));
  }

  // Runs the driver with the steps (env: assignments before the program); its output.
  std::string Run(const std::vector<std::string>& steps, int wantStatus = 0,
                  const std::string& language = "en-US", const std::string& env = "",
                  const std::string& options = "") {
    std::string cmd = ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --panes --lang " +
                      language + " " + options;
    for (const std::string& s : steps) cmd += " --do " + ztest::Quoted(s);
    std::string out;
    EXPECT_EQ(ztest::RunCommand("env -u DISPLAY " + env + " " + cmd + " 2>&1", out), wantStatus)
        << out;
    return out;
  }
  // The library row of that kind, or an empty line.
  static std::vector<std::string> RowOfKind(const std::string& out, const std::string& kind) {
    for (const std::vector<std::string>& row : Lines(out, 'L'))
      if (row.size() > 2 && row[2] == kind) return row;
    return {};
  }
};

TEST_F(PanesDriverTest, TheArtistsViewListsEachArtistWithItsTracks) {
  const std::string out = Run({"view:artists"});
  const auto rows = Lines(out, 'L');
  ASSERT_EQ(rows.size(), 3u) << out;
  const char* names[] = {"Adams", "Baker", "Clark"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], (std::vector<std::string>{"L", std::to_string(i), "Category", names[i], "4",
                                                 std::string(1, names[i][0]), i == 0 ? "*" : ""}));
  }
  // The first artist is open: its four tracks, none selected.
  const auto tracks = Lines(out, 'T');
  ASSERT_EQ(tracks.size(), 4u) << out;
  EXPECT_NE(tracks[0][2].find("Adams"), std::string::npos);
  EXPECT_EQ(tracks[0][3], "");
}

TEST_F(PanesDriverTest, PlayingAnAlbumsTrackKeepsTheTemporaryListForTheNextRun) {
  const fs::path loose1 = Base().Path() / "loose" / "a.flac";
  const fs::path loose2 = Base().Path() / "loose" / "b.flac";
  WriteFlac(loose1);
  WriteFlac(loose2);
  std::string out =
      Run({"add:" + loose1.string(), "add:" + loose2.string(), "view:albums", "open:0", "play:1"});
  const auto queue = Lines(out, 'Q');
  ASSERT_EQ(queue.size(), 1u) << out;
  EXPECT_EQ(queue[0],
            (std::vector<std::string>{"Q", "Category", "Adams One", "1", "2", "stopped"}));
  const auto tracks = Lines(out, 'T');
  ASSERT_EQ(tracks.size(), 2u) << out;
  EXPECT_EQ(tracks[1][3], "sfp");
  EXPECT_EQ(tracks[0][3], "");

  // The next run starts from the saved session: the temporary list waits with its two tracks.
  out = Run({"view:playlists"});
  const auto rows = Lines(out, 'L');
  ASSERT_FALSE(rows.empty()) << out;
  EXPECT_EQ(rows[0][2], "Temporary");
  EXPECT_EQ(rows[0][4], "2");
  EXPECT_EQ(Lines(out, 'Q')[0][1], "Category");
}

// The run plays on the null device: a played track opens and its lyrics come, so the lyrics
// commands act on them as the track menu's do.
TEST_F(PanesDriverTest, APlayedTracksLyricsAreShiftedAndEmbedded) {
  const fs::path song = Base().Path() / "loose" / "song.flac";
  fs::create_directories(song.parent_path());
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:duration=20 -metadata title=Song " +
                               ztest::Quoted(song)));
  const fs::path lrc = Base().Path() / "loose" / "song.lrc";
  ztest::WriteFile(lrc,
                   "[00:01.00]first line of the song\n[00:04.00]second line of the song\n"
                   "[00:08.00]third line of the song\n[00:12.00]fourth line of the song\n");
  const std::string out = Run({"add:" + song.string(), "play:0", "lyrics-later", "lyrics-later",
                               "lyrics-earlier", "lyrics-embed"});
  EXPECT_EQ(Lines(out, 'Q')[0].back(), "playing") << out;
  // The file beside the track keeps the shift: half a second later.
  const std::string shifted = ztest::ReadFile(lrc);
  EXPECT_NE(shifted.find("[00:01.50]first line of the song"), std::string::npos) << shifted;
  EXPECT_NE(shifted.find("[00:12.50]fourth line of the song"), std::string::npos) << shifted;
  const auto messages = Lines(out, 'M');
  ASSERT_EQ(messages.size(), 1u) << out;
  EXPECT_EQ(messages[0][1], "Embed Lyrics in File");
  TrackTags tags;
  ASSERT_TRUE(ReadFileTags(song.u16string(), tags, nullptr, true));
  EXPECT_NE(WideToUtf8(tags.lyrics).find("first line of the song"), std::string::npos)
      << WideToUtf8(tags.lyrics);
}

TEST_F(PanesDriverTest, AnArchiveAndAStreamGetRowsOfTheirOwn) {
  const fs::path zip = Base().Path() / "album.zip";
  const std::string flac = "fLaC" + std::string(252, '\0');
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"01.flac", flac}, {"02.flac", flac}}));
  const std::string out =
      Run({"zip:" + zip.string(), "url:Radio One http://127.0.0.1:9/live", "url:plain words"});
  const std::vector<std::string> zipRow = RowOfKind(out, "Zip");
  ASSERT_FALSE(zipRow.empty()) << out;
  EXPECT_EQ(zipRow[3], "album (ZIP)");
  EXPECT_EQ(zipRow[4], "2");
  const std::vector<std::string> urlRow = RowOfKind(out, "Url");
  ASSERT_FALSE(urlRow.empty()) << out;
  EXPECT_EQ(urlRow[4], "1");
  const auto messages = Lines(out, 'M');
  ASSERT_EQ(messages.size(), 1u) << "plain words are refused with a warning" << out;
}

TEST_F(PanesDriverTest, AStreamOpenedWhileASavedPlaylistPlaysLeavesThePlaylistAlone) {
  const fs::path a = Base().Path() / "loose" / "a.flac";
  const fs::path b = Base().Path() / "loose" / "b.flac";
  WriteFlac(a);
  WriteFlac(b);
  {
    PlaylistStore store;
    std::string id;
    ASSERT_TRUE(store.Create(u"Road", {a.u16string(), b.u16string()}, &id)) << store.LastError();
  }
  const std::string out = Run({"view:playlists", "rowplay:1", "urlplay:http://127.0.0.1:9/live"});
  const std::vector<std::string> road = RowOfKind(out, "Saved");
  ASSERT_FALSE(road.empty()) << out;
  EXPECT_EQ(road[4], "2");
  const auto queue = Lines(out, 'Q');
  ASSERT_EQ(queue.size(), 1u) << out;
  EXPECT_EQ(queue[0][1], "Url");
  EXPECT_EQ(queue[0][4], "1");
}

TEST_F(PanesDriverTest, PlayCdAndARipRunOnADiscImage) {
  const fs::path disc = Base().Path() / "disc.txt";
  ztest::WriteFile(disc, "drive E\ntrack 1 audio 0\ntrack 2 audio 75\nleadout 150\n");
  const fs::path folder = Base().Path() / "rip";
  fs::create_directories(folder);
  const std::string out = Run({"cd", "rip:1:" + folder.string()}, 0, "en-US",
                              "ZELVO_CD_IMAGE=" + ztest::Quoted(disc.string()));
  const auto queue = Lines(out, 'Q');
  ASSERT_EQ(queue.size(), 1u) << out;
  // The play state is left out: the run's player plays the disc while the rip reads it.
  ASSERT_EQ(queue[0].size(), 6u) << out;
  EXPECT_EQ(std::vector<std::string>(queue[0].begin(), queue[0].begin() + 5),
            (std::vector<std::string>{"Q", "Cd", "sr1 (CD)", "0", "2"}));
  EXPECT_TRUE(fs::exists(folder / "Track 02.flac")) << out;
  EXPECT_FALSE(fs::exists(folder / "Track 01.flac"));
}

TEST_F(PanesDriverTest, AChineseArtistListsAmongTheLatinOnesByItsTranscription) {
  ASSERT_TRUE(OpenLibrary());
  for (const char* artist : {"周小明", "ラーメンズ", "Young"}) {
    const fs::path file = Base().Path() / "music" / artist / "01.flac";
    WriteFlac(file);
    Store({libtest::Record(file.u16string(), u"01", Utf8ToWide(artist))});
  }
  Restart();
  const auto rows = Lines(Run({"view:artists"}), 'L');
  std::vector<std::string> names, letters;
  for (const auto& r : rows) {
    names.push_back(r[3]);
    letters.push_back(r[5]);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"Adams", "Baker", "Clark", "ラーメンズ", "Young", "周小明"}));
  EXPECT_EQ(letters, (std::vector<std::string>{"A", "B", "C", "R", "Y", "Z"}));
}

std::vector<std::string> TrackNames(const std::string& out);

// A library written before the start lists accented names beside their plain letters, and
// their letters find them.
TEST_F(PanesDriverTest, AccentedNamesListAndAreFoundBesideTheirPlainLetters) {
  ASSERT_TRUE(OpenLibrary());
  for (const char* artist : {"über", "Uhr", "ábaco", "Élan", "Elbe"}) {
    const fs::path file = Base().Path() / "music" / artist / "01.flac";
    WriteFlac(file);
    Store({libtest::Record(file.u16string(), u"01", Utf8ToWide(artist))});
  }
  // One more artist whose titles start with accented letters.
  for (const char* title : {"Uhr", "über", "Bach", "ábaco"}) {
    const fs::path file = Base().Path() / "music" / "Zorn" / (std::string(title) + ".flac");
    WriteFlac(file);
    Store({libtest::Record(file.u16string(), Utf8ToWide(title), u"Zorn")});
  }
  Restart();
  const std::string env = "LC_ALL=de_DE.UTF-8";
  const std::string out = Run({"view:artists", "key:U"}, 0, "de-DE", env);
  std::vector<std::string> names, letters, selected;
  for (const auto& r : Lines(out, 'L')) {
    names.push_back(r[3]);
    letters.push_back(r[5]);
    if (r.size() > 6 && r[6] == "*") selected.push_back(r[3]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ábaco", "Adams", "Baker", "Clark", "Élan", "Elbe",
                                             "über", "Uhr", "Zorn"}))
      << out;
  EXPECT_EQ(letters, (std::vector<std::string>{"A", "A", "B", "C", "E", "E", "U", "U", "Z"}));
  EXPECT_EQ(selected, std::vector<std::string>{"über"});
  // The titles by their sort.
  const std::string titles = Run({"view:artists", "open:8", "sort:title"}, 0, "de-DE", env);
  EXPECT_EQ(TrackNames(titles),
            (std::vector<std::string>{"ábaco.flac", "Bach.flac", "über.flac", "Uhr.flac"}))
      << titles;
}

TEST_F(PanesDriverTest, AnArtistShowsTheNameOfTheLanguageAskedFor) {
  ASSERT_TRUE(OpenLibrary());
  const fs::path file = Base().Path() / "music" / "Jay Chou" / "01.flac";
  WriteFlac(file);
  Store({libtest::Record(file.u16string(), u"01", u"Jay Chou")});
  Restart();
  // The user's locale is English; --lang asks for Chinese: the catalogue's Chinese name, its
  // letter and the letter's jump follow the language asked for.
  const std::string env = "LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8";
  const auto rows = Lines(Run({"view:artists", "key:Z"}, 0, "zh-CN", env), 'L');
  const auto jay = std::find_if(rows.begin(), rows.end(),
                                [](const auto& r) { return r.size() > 6 && r[3] == "周杰伦"; });
  ASSERT_NE(jay, rows.end());
  EXPECT_EQ((*jay)[5], "Z");
  EXPECT_EQ((*jay)[6], "*");
  // Asked for English, the same artist is Jay Chou under J.
  const auto english = Lines(Run({"view:artists"}, 0, "en-US", env), 'L');
  EXPECT_NE(
      std::find_if(english.begin(), english.end(),
                   [](const auto& r) { return r.size() > 5 && r[3] == "Jay Chou" && r[5] == "J"; }),
      english.end());
}

TEST_F(PanesDriverTest, ARatedFileOutsideTheLibraryShowsInTheRatingsViewAndHoldsItsRating) {
  const fs::path song = Base().Path() / "loose" / "song.mp3";
  fs::create_directories(song.parent_path());
  fs::copy_file(ztest::FixturePath(ztest::AudioFixture::Mp3), song);
  // The ratings view: a row of the one four-star track beside the unrated library.
  const auto rated = [&](const std::string& out) {
    std::vector<std::string> found;
    for (const auto& r : Lines(out, 'L')) {
      if (r[3] != "Not rated") found.push_back(r[3] + "=" + r[4]);
    }
    return found;
  };
  std::string out = Run({"add:" + song.string(), "rate:0:4", "view:ratings"});
  EXPECT_EQ(rated(out), std::vector<std::string>{"4 \u2605=1"}) << out;
  // The open row's track shows its tags.
  EXPECT_EQ(Lines(out, 'D'), (std::vector<std::vector<std::string>>{
                                 {"D", "0", ztest::kFixtureTitle, ztest::kFixtureArtist, ""}}))
      << out;
  TrackTags tags;
  ASSERT_TRUE(ReadFileTags(Utf8ToWide(song.string()), tags, nullptr, false));
  EXPECT_EQ(tags.rating, 4);

  // Back to no rating: the file's library row goes with it.
  out = Run({"view:playlists", "open:0", "rate:0:0", "view:ratings"});
  EXPECT_TRUE(rated(out).empty()) << out;
  ASSERT_TRUE(ReadFileTags(Utf8ToWide(song.string()), tags, nullptr, false));
  EXPECT_EQ(tags.rating, 0);
  // A favourite is listed in its view.
  out = Run({"view:playlists", "open:0", "fav:0", "view:favorites"});
  EXPECT_NE(out.find(song.string()), std::string::npos) << out;
  EXPECT_EQ(Run({"rate:x:1"}, 2).find("zelvo: Step rate:x:1"), 0u);
}

// The name field of each library row.
std::vector<std::string> RowNames(const std::string& out) {
  std::vector<std::string> names;
  for (const auto& row : Lines(out, 'L')) names.push_back(row[3]);
  return names;
}

TEST_F(PanesDriverTest, PlaylistsAreMadeRenamedCopiedAndDeletedFromThePanes) {
  std::string out = Run({"view:playlists", "new", "new", "rename:2:Road Trip", "copy:2"});
  EXPECT_EQ(RowNames(out), (std::vector<std::string>{"Temporary list", "New playlist", "Road Trip",
                                                     "Road Trip copy"}))
      << out;
  // A question answered no leaves the playlist; yes deletes it.
  out = Run({"view:playlists", "delete:1"});
  EXPECT_EQ(Lines(out, 'L').size(), 4u) << out;
  ASSERT_EQ(Lines(out, 'M').size(), 1u) << out;
  EXPECT_EQ(Lines(out, 'M')[0][2], "Delete the playlist “New playlist”?");
  out = Run({"view:playlists", "delete:1", "delete:0"}, 0, "en-US", "", "--answer yes");
  EXPECT_EQ(RowNames(out),
            (std::vector<std::string>{"Temporary list", "Road Trip", "Road Trip copy"}))
      << out;
  EXPECT_EQ(Lines(out, 'M').back()[2], "The temporary list cannot be deleted.");
}

// The new list's name editor is a window over the panes: the screenshot shows it with its text
// selected, not the dark hole the server leaves in the panes' own pixels.
TEST_F(PanesDriverTest, TheScreenshotShowsTheNewListsNameEditor) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const fs::path png = Base().Path() / "new.png";
  std::string out;
  ASSERT_EQ(
      ztest::RunCommand(ztest::Quoted(ztest::ConsoleProgram("zelvo")) +
                            " --panes --lang en-US --do view:playlists --do new --screenshot " +
                            ztest::Quoted(png.string()) + " 2>&1",
                        out),
      0)
      << out;
  const std::string bytes = ztest::ReadFile(png);
  zpng::PngReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(reader.ReadHeader() && reader.StartRows()) << reader.Error();
  ASSERT_FALSE(reader.Interlaced());
  const uint32_t width = reader.Width();
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  uint8_t* rows[] = {row.data()};
  // The editor's selection colour (#0078D7) behind its selected text.
  size_t selected = 0;
  for (uint32_t y = 0; y < reader.Height(); ++y) {
    ASSERT_TRUE(reader.ReadRows(rows, 1)) << reader.Error();
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row.data() + static_cast<size_t>(x) * 4;
      if (p[0] == 0xD7 && p[1] == 0x78 && p[2] == 0x00) ++selected;
    }
  }
  EXPECT_GT(selected, 100u);
}

TEST_F(PanesDriverTest, LettersJumpToArtistsAndTheFindSelectsTracks) {
  std::string out = Run({"view:artists", "key:C", "find:02", "findnext"});
  const auto rows = Lines(out, 'L');
  ASSERT_EQ(rows.size(), 3u) << out;
  EXPECT_EQ(rows[2][6], "*");
  std::vector<std::string> selected;
  for (const auto& t : Lines(out, 'T'))
    if (t[3].find('s') != std::string::npos) selected.push_back(t[1]);
  EXPECT_EQ(selected, std::vector<std::string>{"3"}) << out;  // the second "02" of Clark
  // Name descending, and nothing to find.
  out = Run({"view:artists", "catsort:1", "find:nothing like it"});
  EXPECT_EQ(RowNames(out), (std::vector<std::string>{"Clark", "Baker", "Adams"})) << out;
  ASSERT_EQ(Lines(out, 'M').size(), 1u) << out;
  EXPECT_EQ(Lines(out, 'M')[0][2], "No matching track was found.");
}

TEST_F(PanesDriverTest, AnM3uComesInAsASavedPlaylistAndGoesOutAsM3u8) {
  const fs::path a = Base().Path() / "loose" / "a.flac";
  const fs::path b = Base().Path() / "loose" / "b.flac";
  WriteFlac(a);
  WriteFlac(b);
  const fs::path list = Base().Path() / "lists" / "Evening.m3u";
  ztest::WriteFile(list, "#EXTM3U\n../loose/a.flac\n../loose/b.flac\n");
  const fs::path exported = Base().Path() / "out.txt";
  const std::string out =
      Run({"view:playlists", "import:" + list.string(), "export:1:" + exported.string()});
  const std::vector<std::string> saved = RowOfKind(out, "Saved");
  ASSERT_FALSE(saved.empty()) << out;
  EXPECT_EQ(saved[3], "Evening");
  EXPECT_EQ(saved[4], "2");
  EXPECT_EQ(Lines(out, 'Q')[0][4], "0") << "nothing plays";
  const fs::path written = Base().Path() / "out.txt.m3u8";
  ASSERT_TRUE(fs::exists(written)) << out;
  const std::string text = ztest::ReadFile(written);
  EXPECT_NE(text.find(a.string()), std::string::npos) << text;
  EXPECT_NE(text.find(b.string()), std::string::npos) << text;
}

// The track rows' paths, as the names of their files.
std::vector<std::string> TrackNames(const std::string& out) {
  std::vector<std::string> names;
  for (const std::vector<std::string>& row : Lines(out, 'T'))
    names.push_back(fs::path(row[2]).filename().string());
  return names;
}

TEST_F(PanesDriverTest, TheFooterSortMenuSortsAndReversesTheList) {
  std::vector<std::string> adds;
  for (const char* name : {"c", "a", "b"}) {
    const fs::path file = Base().Path() / "loose" / (std::string(name) + ".flac");
    WriteFlac(file);
    adds.push_back("add:" + file.string());
  }
  std::vector<std::string> steps = adds;
  steps.push_back("sort:filename");
  std::string out = Run(steps);
  EXPECT_EQ(TrackNames(out), (std::vector<std::string>{"a.flac", "b.flac", "c.flac"})) << out;
  // The next run starts from that order: a sort on the pool leaves it (no duration is known),
  // reverse turns it round.
  out = Run({"sort:duration", "reverse"});
  EXPECT_EQ(TrackNames(out), (std::vector<std::string>{"c.flac", "b.flac", "a.flac"})) << out;
  EXPECT_EQ(Run({"sort:size"}, 2).find("zelvo: Step sort:size"), 0u);
}

TEST_F(PanesDriverTest, RowsAreDraggedAndRemovedAndASavedOrderOutlivesTheRun) {
  std::vector<std::string> adds;
  std::vector<std::u16string> files;
  for (const char* name : {"c", "a", "b"}) {
    const fs::path file = Base().Path() / "loose" / (std::string(name) + ".flac");
    WriteFlac(file);
    adds.push_back("add:" + file.string());
    files.push_back(file.u16string());
  }
  std::vector<std::string> steps = adds;
  steps.push_back("drag:0:3");
  EXPECT_EQ(TrackNames(Run(steps)), (std::vector<std::string>{"a.flac", "b.flac", "c.flac"}));
  const std::string removed = Run({"remove:1"});
  EXPECT_EQ(TrackNames(removed), (std::vector<std::string>{"a.flac", "c.flac"})) << removed;

  std::string id;
  {
    PlaylistStore store;
    ASSERT_TRUE(store.Create(u"Road", files, &id)) << store.LastError();
    ASSERT_TRUE(store.Create(u"Trip", {files[0]}));
  }
  // Rows of a saved playlist, and saved playlists in the left pane, in a new order.
  std::string out = Run({"view:playlists", "open:1", "drag:2:0", "rowdrag:2:1"});
  EXPECT_EQ(TrackNames(out), (std::vector<std::string>{"b.flac", "c.flac", "a.flac"})) << out;
  out = Run({"view:playlists", "open:2"});
  const auto rows = Lines(out, 'L');
  ASSERT_EQ(rows.size(), 3u) << out;
  EXPECT_EQ(rows[1][3], "Trip");
  EXPECT_EQ(rows[2][3], "Road");
  EXPECT_EQ(TrackNames(out), (std::vector<std::string>{"b.flac", "c.flac", "a.flac"})) << out;
}

TEST_F(PanesDriverTest, TheDeleteKeyTakesATrackRowOrAsksAndDeletesTheFocusedPlaylist) {
  std::vector<std::u16string> files;
  for (const char* name : {"c", "a", "b"}) {
    const fs::path file = Base().Path() / "loose" / (std::string(name) + ".flac");
    WriteFlac(file);
    files.push_back(file.u16string());
  }
  std::string road;
  {
    PlaylistStore store;
    ASSERT_TRUE(store.Create(u"Road", files, &road)) << store.LastError();
    ASSERT_TRUE(store.Create(u"Trip", {files[0]}));
  }
  // A clicked track row goes, from the playlist's file too.
  std::string out = Run({"view:playlists", "open:1", "click:1", "delete"});
  EXPECT_EQ(TrackNames(out), (std::vector<std::string>{"c.flac", "b.flac"})) << out;
  EXPECT_TRUE(Lines(out, 'M').empty()) << out;
  // With the left pane clicked last the key deletes its playlist, once the question says yes.
  out = Run({"view:playlists", "open:2", "delete"});
  EXPECT_EQ(RowNames(out), (std::vector<std::string>{"Temporary list", "Road", "Trip"})) << out;
  ASSERT_EQ(Lines(out, 'M').size(), 1u) << out;
  EXPECT_EQ(Lines(out, 'M')[0][2], "Delete the playlist “Trip”?");
  out = Run({"view:playlists", "open:2", "delete"}, 0, "en-US", "", "--answer yes");
  EXPECT_EQ(RowNames(out), (std::vector<std::string>{"Temporary list", "Road"})) << out;
  PlaylistStore store;
  store.Load();
  SavedPlaylist saved;
  ASSERT_TRUE(store.ReadPlaylist(road, saved)) << store.LastError();
  EXPECT_EQ(saved.items, (std::vector<std::u16string>{files[0], files[2]}));
}

TEST_F(PanesDriverTest, TheQueuePaneTakesTracksAndIsReorderedAndSorted) {
  std::vector<std::string> steps;
  for (const char* name : {"c", "a", "b"}) {
    const fs::path file = Base().Path() / "loose" / (std::string(name) + ".flac");
    WriteFlac(file);
    steps.push_back("add:" + file.string());
  }
  const auto queueNames = [](const std::string& out) {
    std::vector<std::string> names;
    for (const std::vector<std::string>& row : Lines(out, 'U'))
      names.push_back(fs::path(row[2]).filename().string() + row[3]);
    return names;
  };
  steps.push_back("qappend:0");  // c moves to the end
  std::string out = Run(steps);
  EXPECT_EQ(queueNames(out), (std::vector<std::string>{"a.flac", "b.flac", "c.flac"})) << out;
  out = Run({"qdrag:2:0", "qplay:2"});
  EXPECT_EQ(queueNames(out), (std::vector<std::string>{"c.flac", "a.flac", "b.flac*"})) << out;
  // The current entry (where the failed start of b left it) stays current through a sort.
  const auto current = [&](const std::string& run) {
    const auto queue = Lines(run, 'Q');
    const auto rows = Lines(run, 'U');
    const size_t index = queue.empty() ? 0 : std::stoul(queue[0][3]);
    return index < rows.size() ? fs::path(rows[index][2]).filename().string() : "";
  };
  const std::string before = current(out);
  // The sorted queue's current entry is the pane's selection (the built-in skin shows the pane).
  out = Run({"qsort:filename"});
  std::vector<std::string> sorted{"a.flac", "b.flac", "c.flac"};
  for (std::string& name : sorted) {
    if (name == before) name += "*";
  }
  EXPECT_EQ(queueNames(out), sorted) << out;
  EXPECT_EQ(current(out), before);
  EXPECT_EQ(Run({"qdrag:9:0"}, 2).find("zelvo: Step qdrag:9:0"), 0u);
}

// The footer gives the focused track's length and the shown list's total (the queue's while the
// shown list is the one that plays), never a list's name; runs share the data folder in order.
TEST_F(PanesDriverTest, TheFooterGivesTheFocusedLengthAndTheShownListsTotal) {
  // The album Adams One: two tracks of 20 and 30 seconds.
  const fs::path album = Base().Path() / "music" / "Adams" / "cd-One";
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:duration=20 " +
                               ztest::Quoted(album / "01.flac")));
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:duration=30 " +
                               ztest::Quoted(album / "02.flac")));
  {
    PlaylistStore store;
    ASSERT_TRUE(
        store.Create(u"Road", {(album / "01.flac").u16string(), (album / "02.flac").u16string(),
                               (album / "01.flac").u16string()}))
        << store.LastError();
  }
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    const char* footer;
  };
  const Case cases[] = {
      {"the empty temporary list", {}, "0:00 / 0:00"},
      {"an album while nothing plays", {"view:albums", "open:0", "click:1"}, "0:30 / 0:50"},
      {"a saved list", {"view:playlists", "open:1", "click:0"}, "0:20 / 1:10"},
      {"the playing list", {"view:playlists", "open:1", "play:1"}, "0:30 / 1:10"},
      {"an album while a list plays", {"view:albums", "open:0", "click:0"}, "0:20 / 0:50"},
  };
  for (const Case& c : cases) {
    const std::string out = Run(c.steps);
    EXPECT_EQ(Lines(out, 'B'), (std::vector<std::vector<std::string>>{{"B", c.footer}}))
        << c.name << "\n"
        << out;
  }
}

// The pixels of a PNG as RGBA rows; empty when it cannot be read.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};
Picture ReadPicture(const std::string& bytes) {
  Picture p;
  zpng::PngReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!reader.ReadHeader() || !reader.StartRows() || reader.Interlaced()) return p;
  std::vector<uint8_t> rgba(static_cast<size_t>(reader.Width()) * reader.Height() * 4);
  for (uint32_t y = 0; y < reader.Height(); ++y) {
    uint8_t* rows[] = {rgba.data() + static_cast<size_t>(y) * reader.Width() * 4};
    if (!reader.ReadRows(rows, 1)) return p;
  }
  p.width = reader.Width();
  p.height = reader.Height();
  p.rgba = std::move(rgba);
  return p;
}

// What the footer says is on the screen: with the same rows selected and only the focus moved to
// a track of another length, the panes' window differs in one text line, the footer's.
TEST_F(PanesDriverTest, TheFooterOnTheScreenFollowsTheFocusedTracksLength) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const fs::path album = Base().Path() / "music" / "Adams" / "cd-One";
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:duration=20 " +
                               ztest::Quoted(album / "01.flac")));
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:duration=30 " +
                               ztest::Quoted(album / "02.flac")));
  const auto shot = [&](int32_t anchor, int32_t focus, const char* name, std::string* footer) {
    const fs::path png = Base().Path() / name;
    std::string cmd = ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --panes --lang en-US";
    for (const std::string& step :
         {std::string("view:albums"), std::string("open:0"), "click:" + std::to_string(anchor),
          "click:" + std::to_string(focus) + "+shift"})
      cmd += " --do " + ztest::Quoted(step);
    std::string out;
    EXPECT_EQ(
        ztest::RunCommand(cmd + " --screenshot " + ztest::Quoted(png.string()) + " 2>&1", out), 0)
        << out;
    const auto b = Lines(out, 'B');
    *footer = b.empty() ? "" : b[0].back();
    return ReadPicture(ztest::ReadFile(png));
  };
  std::string firstFooter, secondFooter;
  const Picture first = shot(0, 1, "first.png", &firstFooter);
  const Picture second = shot(1, 0, "second.png", &secondFooter);
  EXPECT_EQ(firstFooter, "0:30 / 0:50");
  EXPECT_EQ(secondFooter, "0:20 / 0:50");
  ASSERT_FALSE(first.rgba.empty());
  ASSERT_EQ(first.width, second.width);
  ASSERT_EQ(first.height, second.height);
  uint32_t top = first.height, bottom = 0;
  for (uint32_t y = 0; y < first.height; ++y) {
    const size_t row = static_cast<size_t>(y) * first.width * 4;
    if (!std::equal(first.rgba.begin() + row, first.rgba.begin() + row + first.width * 4,
                    second.rgba.begin() + row))
      top = std::min(top, y), bottom = std::max(bottom, y);
  }
  ASSERT_LE(top, bottom) << "the two windows look alike";
  EXPECT_LE(bottom - top, 30u) << "more than the footer's line differs: " << top << ".." << bottom;
  EXPECT_GT(top, first.height / 2) << "the footer lies under the rows";
}

// A restart brings the panes back as they were left: the view, the view list's mark, the selected
// row and the list it shows (runs share the data folder in order).
TEST_F(PanesDriverTest, ARestartShowsThePanesAsTheyWereLeft) {
  const auto paths = [](const std::string& out) {
    std::vector<std::string> shown;
    for (const std::vector<std::string>& row : Lines(out, 'T')) shown.push_back(row[2]);
    return shown;
  };
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> view;  // the V line before the close
  };
  const Case cases[] = {
      {"played from an artist", {"view:artists", "open:1", "play:0"}, {"V", "artists", "artists"}},
      {"the empty temporary list shown while the artist plays",
       {"view:playlists", "open:0"},
       {"V", "playlists", "playlists"}},
      {"the playing list located", {"view:now_playing"}, {"V", "artists", "now_playing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Run(c.steps);
    ASSERT_EQ(Lines(before, 'V'), std::vector<std::vector<std::string>>{c.view}) << before;
    const std::string after = Run({});
    EXPECT_EQ(Lines(after, 'V'), Lines(before, 'V')) << after;
    EXPECT_EQ(Lines(after, 'L'), Lines(before, 'L')) << after;
    EXPECT_EQ(paths(after), paths(before)) << after;
  }
}

TEST_F(PanesDriverTest, StepsThatDoNotApplyEndTheRunWithTwo) {
  struct Case {
    const char* step;
    const char* says;
  };
  const Case cases[] = {
      {"bogus", "Unknown step bogus"},
      {"open:9", "no library row 9"},
      {"insert:x:a.flac", "insert needs ROW:PATH"},
      {"rowdrag:1", "rowdrag needs FROM:TO"},
      {"rename:9:Name", "no library row 9"},
  };
  for (const Case& c : cases) {
    const std::string out = Run({"view:artists", c.step}, 2);
    EXPECT_NE(out.find(std::string("zelvo: ")), std::string::npos) << c.step;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  // Said in the language of the run, the form's placeholders too.
  const std::string german = Run({"view:artists", "insert:x:a.flac"}, 2, "de-DE");
  EXPECT_NE(german.find("zelvo: Schritt insert:x:a.flac: insert braucht ZEILE:PFAD\n"),
            std::string::npos)
      << german;
  PanesDriverOptions o;
  EXPECT_FALSE(ParsePanesDriverArgs({"--do"}, &o, stderr));
  EXPECT_TRUE(
      ParsePanesDriverArgs({"--skin", "s", "--do", "view:albums", "--lang", "ja-JP"}, &o, stderr));
  EXPECT_EQ(o.steps, std::vector<std::string>{"view:albums"});
  EXPECT_FALSE(o.answerYes);
  EXPECT_TRUE(ParsePanesDriverArgs({"--answer", "yes"}, &o, stderr));
  EXPECT_TRUE(o.answerYes);
  EXPECT_FALSE(ParsePanesDriverArgs({"--answer", "maybe"}, &o, stderr));
}

}  // namespace

}  // namespace panes_driver_test
