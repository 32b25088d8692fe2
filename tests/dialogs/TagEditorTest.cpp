// The tag editor on the headless window system: what it reads and shows for each kind of track,
// how it saves (the file's writer, the library only, ID3v1 or not), renames after the title
// (never replacing a file, never leaving the folder), walks the track list and saves batches
// behind the progress window.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "TagEditorHarness.h"
#include "dialogs/ProgressWindow.h"
#include "dialogs/TagFileNames.h"
#include "foundation/Localization.h"
#include "media/ZipAudio.h"
#include "metadata/ReplayGainTagValues.h"
#include "platform/fs/FaultInjector.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/ZipFixtures.h"

namespace tag_editor_test {

using namespace tagedit;
namespace fs = std::filesystem;

namespace {

// Reads the file itself, past the editor and the recording host, so a test sees what really
// reached the disk.
TrackTags ReadBack(const fs::path& p) {
  TrackTags t;
  ReadFileTags(tagtest::W(p), t, nullptr, true);
  return t;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order; sorting lets callers compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Saves x.mp3 with the title and rename on; the folder's names afterwards.
std::vector<std::string> RenameAfter(const std::u16string& title,
                                     const std::vector<std::string>& present = {},
                                     const std::string& file = "x.mp3") {
  // The folder goes when the function returns, so the names are the whole result. Files in present
  // hold "taken" and are written first, ready to collide with the new name. Save()'s own result is
  // not looked at: a title that gives no usable name shows up as an unchanged "x.mp3".
  ztest::TempDir dir;
  for (const std::string& p : present) ztest::WriteFile(dir / p, "taken");
  ztest::WriteFile(dir / file, Mp3WithTitle("old"));
  RecordingHost host;
  RunEditor(host, {tagtest::W(dir / file)}, {{5, [&](TagEditorDialog& d) {
                                                // As a title read from a tag: any text.
                                                d.SetControlText(kTagTitle, title);
                                                d.SetCheckState(kTagRename, 1);
                                                d.Save();
                                              }}});
  return Names(dir.Path());
}

}  // namespace

TEST(TagEditor, FileNamesFromTitlesStayInTheirFolderAndFit) {
  SetUiLanguage("en-US");
  struct Case {
    std::u16string title;
    std::vector<std::string> present;
    std::vector<std::string> after;
  };
  const std::u16string lone = std::u16string(u"ab") + char16_t(0xD800) + u"c";
  // In "a<b>:c?" each forbidden character becomes its own '_', so ">:" gives two. Blanks and dots
  // are trimmed from both ends: " ..Song.. " gives "Song", and ". . .." leaves nothing, so the
  // file keeps its name. In "../up/over" the leading dots go and both slashes become '_', which
  // keeps the file in its folder. With "Song.mp3" and "Song (2).mp3" taken, the next free number
  // is 3.
  const Case cases[] = {
      {u"a<b>:c?", {}, {"a_b__c_.mp3"}},
      {u"CON", {}, {"CON_.mp3"}},
      {u" ..Song.. ", {}, {"Song.mp3"}},
      {u"Song", {"Song.mp3", "Song (2).mp3"}, {"Song (2).mp3", "Song (3).mp3", "Song.mp3"}},
      {u". . ..", {}, {"x.mp3"}},
      {u"X", {}, {"X.mp3"}},  // another name on Linux: the file takes the title's case
      {u"x", {}, {"x.mp3"}},  // the same name: nothing to do
      {u"../up/over", {}, {"_up_over.mp3"}},
      {lone, {}, {"ab_c.mp3"}},
      // The cut to the longest name leaves "CON" and blanks: the trim after it makes the
      // reserved name, which still gets its '_'.
      {u"CON" + std::u16string(300, u' ') + u"x", {}, {"CON_.mp3"}},
      {u"aux" + std::u16string(244, u'.') + u"x", {}, {"aux_.mp3"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RenameAfter(c.title, c.present), c.after) << WideToUtf8(c.title);

  // 600 characters: cut on a character boundary to a name that fits, with room for " (999)".
  const std::vector<std::string> longName = RenameAfter(std::u16string(600, u'\u4E2D'));
  // Stops here on a wrong count, since the next lines index the first name. Each character takes 3
  // bytes in UTF-8: 81 of them make 243, and ".mp3" brings the name to 247, which with the 6 bytes
  // of " (999)" is 253 and within 255. An 82nd character would give 256.
  ASSERT_EQ(longName.size(), 1u);
  EXPECT_LE(longName[0].size() + std::string(" (999)").size(), 255u);
  EXPECT_EQ(Utf8ToWide(longName[0]).substr(0, 3), u"\u4E2D\u4E2D\u4E2D");
  // Reserved device names are matched whatever their case, and control characters such as a line
  // break or a tab are replaced like the forbidden ones.
  EXPECT_EQ(SanitizeFileName(u"lpt9"), u"lpt9_");
  EXPECT_EQ(SanitizeFileName(u"line\nbreak\t"), u"line_break_");
}

// The rename makes names near the longest a folder holds (a long Chinese title gives 247 bytes,
// more than a temporary's tag leaves room for): the next saves into the renamed file, the tags, a
// rating and ReplayGain, go through, and nothing is left beside it.
TEST(TagEditor, AFileTheRenameNamedLongIsSavedAgain) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "x.mp3", Mp3WithTitle("old"));
  const std::u16string title(600, u'\u4E2D');
  RecordingHost host;
  // Both saves happen in one open editor: the first renames the file, so the second works just if
  // the editor has taken over the new path.
  RunEditor(host, {tagtest::W(dir / "x.mp3")}, {{5, [&](TagEditorDialog& d) {
                                                   d.SetControlText(kTagTitle, title);
                                                   d.SetCheckState(kTagRename, 1);
                                                   EXPECT_TRUE(d.Save());
                                                   Type(d, kTagArtist, u"Someone");
                                                   EXPECT_TRUE(d.Save());
                                                 }}});
  const std::vector<std::string> names = Names(dir.Path());
  ASSERT_EQ(names.size(), 1u);
  // Guards the premise of the test: with a short name, the writes below would pass without meeting
  // the length they are meant to meet.
  EXPECT_GE(names[0].size(), 239u);
  const fs::path renamed = dir / names[0];
  // The rating and ReplayGain writers are called directly, outside the editor, because each of
  // them rewrites the file on its own and has to cope with the long name too.
  EXPECT_TRUE(WriteFileRating(tagtest::W(renamed), 2, nullptr)) << LastTagError();
  ReplayGainTagValues rg;
  rg.hasAlbumGain = true;
  rg.albumGainDb = 1.5f;
  EXPECT_EQ(WriteFileReplayGain(tagtest::W(renamed), rg, nullptr), kReplayGainWritten)
      << LastTagError();
  const TrackTags back = ReadBack(renamed);
  EXPECT_EQ(*back.title, title);
  EXPECT_EQ(*back.artist, u"Someone");
  EXPECT_EQ(back.rating, 2);
  EXPECT_EQ(Names(dir.Path()), names);
}

TEST(TagEditor, ARenameNeverReplacesAFileThatAppearsMeanwhile) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "x.mp3", Mp3WithTitle("old"));
  const fs::path target = dir / "Song.mp3";
  bool created = false;
  // The name is free when checked; another program takes it just before the rename.
  zfs::ScopedFaultInjector race([&](zfs::FsOp op, std::u16string_view path) {
    // The callback runs ahead of the operation, so the target appears between the check and the
    // rename. It then returns 0, and the real rename has to notice the taken name by itself. The
    // created flag keeps "theirs" from being written a second time.
    if (op == zfs::FsOp::Rename && path == tagtest::W(target) && !created) {
      created = true;
      ztest::WriteFile(target, "theirs");
    }
    return 0;
  });
  // The function is called without the editor and returns the path it ended up with: "Song" was
  // lost to the other program, so it moves on to "Song (2)".
  const std::u16string renamed =
      RenameToFreeFileName(tagtest::W(dir / "x.mp3"), tagtest::W(dir.Path()), u"Song", u".mp3");
  EXPECT_EQ(renamed, tagtest::W(dir / "Song (2).mp3"));
  EXPECT_EQ(ztest::ReadFile(target), "theirs");
  EXPECT_FALSE(fs::exists(dir / "x.mp3"));
}

TEST(TagEditor, TheControlsFollowTheKindOfTrack) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  ztest::WriteFile(dir / "a.mp3", Mp3WithTitle("A"));
  // Zero bytes instead of a RIFF header: nothing but the extension marks this file as a WAV.
  ztest::WriteFile(dir / "b.wav", std::string(64, '\0'));
  ASSERT_TRUE(ztest::WriteStoredZip((dir / "z.zip").string(), {{"a.mp3", Mp3WithTitle("Z")}}));
  struct Case {
    std::u16string path;
    bool libraryOnlyChecked, libraryOnlyEnabled, v1Visible, renameEnabled;
  };
  // The flags are, in order: library-only ticked, library-only changeable, ID3v1 box visible,
  // rename possible. The WAV has library-only ticked and locked, yet it can be renamed as it is a
  // file of its own. The CD track can do neither. The entry inside the zip leaves the library-only
  // choice open but offers no ID3v1 box and no rename.
  const Case cases[] = {
      {tagtest::W(dir / "a.mp3"), false, true, true, true},
      {tagtest::W(dir / "b.wav"), true, false, false, true},
      {u"cd-audio://D/3", true, false, false, false},
      {ZipAudio::MakeZipAudioUrl(tagtest::W(dir / "z.zip"), u"a.mp3"), false, true, false, false},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    BoxRecorder boxes;
    Case seen{};
    RunEditor(host, {c.path}, {{5, [&](TagEditorDialog& d) {
                                  // Ticking the box in code is followed by an explicit
                                  // UpdateControls(), so the states read below come from a fresh
                                  // pass over the controls.
                                  d.SetCheckState(kTagRename, 1);
                                  d.UpdateControls();
                                  seen.libraryOnlyChecked = d.CheckState(kTagLibraryOnly) == 1;
                                  seen.libraryOnlyEnabled = d.Find(kTagLibraryOnly)->Enabled();
                                  seen.v1Visible = d.Find(kTagWriteV1)->Visible();
                                  seen.renameEnabled = d.Find(kTagRename)->Enabled();
                                }}});
    EXPECT_EQ(seen.libraryOnlyChecked, c.libraryOnlyChecked) << WideToUtf8(c.path);
    EXPECT_EQ(seen.libraryOnlyEnabled, c.libraryOnlyEnabled) << WideToUtf8(c.path);
    EXPECT_EQ(seen.v1Visible, c.v1Visible) << WideToUtf8(c.path);
    EXPECT_EQ(seen.renameEnabled, c.renameEnabled) << WideToUtf8(c.path);
  }
}

// The window ends a margin below its lowest control, in single and in batch mode.
TEST(TagEditor, NoEmptyBandUnderTheLastButtons) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  ztest::WriteFile(dir / "a.mp3", Mp3WithTitle("A"));
  ztest::WriteFile(dir / "b.mp3", Mp3WithTitle("B"));
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch);
    RecordingHost host;
    // Starts negative so that a step that never ran fails the check for a gap above zero.
    int32_t gap = -1;
    std::vector<std::u16string> paths = {tagtest::W(dir / "a.mp3")};
    // A second path is what makes RunEditor open the batch form.
    if (batch) paths.push_back(tagtest::W(dir / "b.mp3"));
    RunEditor(host, paths, {{5, [&](TagEditorDialog& d) {
                               // Hidden controls are left out: batch mode hides some, such as the
                               // title, and their places must not count as the lower edge.
                               int32_t lowest = 0;
                               for (const auto& c : d.Controls()) {
                                 if (c->Visible())
                                   lowest = std::max(lowest, d.WindowRectOf(*c).y + c->Rect().h);
                               }
                               gap = d.WindowHeight() - lowest;
                             }}});
    EXPECT_GT(gap, 0);
    // The margin may be up to 10 vertical dialog units, with two pixels of slack.
    EXPECT_LE(gap, DialogWindow::DuY(10) + 2);
  }
}

TEST(TagEditor, OpeningWithoutATrackOrWithStreamsOnlySaysWhy) {
  SetUiLanguage("en-US");
  RecordingHost host;
  BoxRecorder boxes;
  // RunEditor is not used because no dialog is to open: both calls return 0 at once, and the scene
  // merely supplies the owner window. No step is scheduled that would close an editor if one did
  // open.
  ztest::ModalScene scene;
  EXPECT_EQ(TagEditorDialog::Show(host, scene.Main(), u""), 0);
  EXPECT_EQ(TagEditorDialog::ShowBatch(host, scene.Main(),
                                       {u"http://radio.example/a", u"https://radio.example/b"}),
            0);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, Localize("dlg.id3.need_track"));
  EXPECT_EQ(boxes.boxes[1].text, Localize("dlg.id3.unsupported"));
}

TEST(TagEditor, EnterSavesOnceAndMovesOnThroughTheTrackList) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  RecordingHost host;
  for (const char* name : {"1.flac", "2.flac", "3.flac"}) {
    ztest::WriteFile(dir / name, FlacWith({"TITLE=t"}));
    host.rows.push_back(tagtest::W(dir / name));
  }
  host.current = 1;
  // The defaults of nextOnLast and focusOnTitle are the opposite of what is expected, so a skipped
  // step cannot pass for a good result.
  struct Seen {
    std::u16string pathAfterEnter;
    bool nextOnLast = true;
    bool focusOnTitle = false;
    size_t selected = 0;
  } seen;
  RunEditor(host, {host.rows[1]},
            {{5,
              [&](TagEditorDialog& d) {
                // The letters are dropped, which leaves 1234567890, and the cut to nine digits
                // stores 123456789.
                Type(d, kTagTrack, u"12ab34567890");
                // The first Enter saves row 1 and moves to row 2 of the zero-based list. The
                // second arrives in the same step, before the editor has moved on. The two entries
                // expected in written are therefore this save and the one from the step at 15 ms.
                Press(d, zwin::kVkReturn);
                Press(d, zwin::kVkReturn);  // a second quick Enter adds no save
              }},
             {15,
              [&](TagEditorDialog& d) {
                seen.pathAfterEnter = d.Path();
                seen.nextOnLast = d.Find(kTagNext)->Enabled();
                Type(d, kTagTrack, u"");
                d.ClickControl(kTagSaveNext);  // on the last row: saves and stays
              }},
             {25, [&](TagEditorDialog& d) {
                auto* title = d.FindAs<DialogEdit>(kTagTitle);
                seen.focusOnTitle = d.Focused() == title;
                // The whole title is selected after a save, so that typing replaces it.
                seen.selected = title->SelectionEnd() - title->SelectionStart();
              }}});
  EXPECT_EQ(host.written, (std::vector<std::u16string>{host.rows[1], host.rows[2]}));
  EXPECT_EQ(seen.pathAfterEnter, host.rows[2]);
  EXPECT_EQ(host.current, 2);
  EXPECT_FALSE(seen.nextOnLast);
  EXPECT_TRUE(seen.focusOnTitle);
  EXPECT_EQ(seen.selected, 1u);                                // "t"
  EXPECT_EQ(ReadBack(dir / "2.flac").trackNumber, 123456789);  // nine digits, no letters
  EXPECT_EQ(ReadBack(dir / "3.flac").trackNumber, 0);          // an empty field stores none
}

TEST(TagEditor, LibraryOnlyKeepsTheFileAndComesBackWithTheStoredTags) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const fs::path mp3 = dir / "a.mp3";
  ztest::WriteFile(mp3, Mp3WithTitle("In file"));
  const std::string before = ztest::ReadFile(mp3);
  RecordingHost host;
  const std::u16string path = tagtest::W(mp3);
  RunEditor(host, {path}, {{5, [&](TagEditorDialog& d) {
                              // The rename box is ticked on purpose: with library-only on, it must
                              // have no effect, which the read of the file under its old name
                              // below confirms.
                              d.SetCheckState(kTagRename, 1);
                              d.ClickControl(kTagLibraryOnly);
                              Type(d, kTagTitle, u"Library title");
                              EXPECT_TRUE(d.Save());
                            }}});
  EXPECT_EQ(ztest::ReadFile(mp3), before);
  ASSERT_EQ(host.library.count(path), 1u);
  EXPECT_EQ(*host.library[path].title, u"Library title");
  // A library-only save leaves the file alone, so the host is never asked to let go of the track.
  EXPECT_TRUE(host.released.empty());

  std::u16string shown;
  bool checked = false;
  // The second run uses the same host, whose library now holds the tags stored by the first. They
  // win over the "In file" title, and the box comes back ticked.
  RunEditor(host, {path}, {{5, [&](TagEditorDialog& d) {
                              shown = FieldText(d, kTagTitle);
                              checked = d.CheckState(kTagLibraryOnly) == 1;
                            }}});
  EXPECT_EQ(shown, u"Library title");
  EXPECT_TRUE(checked);
}

TEST(TagEditor, TheId3v1TrailerGoesWhenItsBoxIsOff) {
  ztest::TempDir dir;
  const fs::path mp3 = dir / "a.mp3";
  ztest::WriteFile(mp3, Mp3WithTitle("T", "old v1"));
  // An ID3v1 trailer is the last 128 bytes of a file and begins with "TAG". Checking for it first
  // proves the file had one to lose.
  ASSERT_EQ(ztest::ReadFile(mp3).substr(ztest::ReadFile(mp3).size() - 128, 3), "TAG");
  RecordingHost host;
  RunEditor(host, {tagtest::W(mp3)}, {{5, [&](TagEditorDialog& d) {
                                         d.SetCheckState(kTagWriteV1, 0);
                                         // The artist is changed as well, so the save has a real
                                         // edit to write beside the trailer's removal.
                                         Type(d, kTagArtist, u"Someone");
                                         EXPECT_TRUE(d.Save());
                                       }}});
  const std::string after = ztest::ReadFile(mp3);
  EXPECT_NE(after.substr(after.size() - 128, 3), "TAG");
  EXPECT_EQ(*ReadBack(mp3).artist, u"Someone");
}

TEST(TagEditor, AFailedWriteShowsTheWritersErrorAndKeepsFileAndFields) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const fs::path flac = dir / "a.flac";
  ztest::WriteFile(flac, FlacWith({"TITLE=Old"}));
  const std::string before = ztest::ReadFile(flac);
  RecordingHost host;
  BoxRecorder boxes;
  std::u16string fieldAfter;
  {
    RunEditor(host, {tagtest::W(flac)},
              {{5, [&](TagEditorDialog& d) {
                  Type(d, kTagTitle, u"New");
                  // The file cannot be written (read-only).
                  zfs::ScopedFaultInjector readOnly([](zfs::FsOp op, std::u16string_view) {
                    return op == zfs::FsOp::Open || op == zfs::FsOp::Rename ||
                                   op == zfs::FsOp::Write
                               ? EACCES
                               : 0;
                  });
                  EXPECT_FALSE(d.Save());
                  // Read while the editor is still open: after a failed save the typed title must
                  // still be there for another try.
                  fieldAfter = FieldText(d, kTagTitle);
                }}});
  }
  EXPECT_EQ(ztest::ReadFile(flac), before);
  EXPECT_EQ(fieldAfter, u"New");
  EXPECT_TRUE(host.written.empty());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].icon, MessageBoxIcon::Warning);
  EXPECT_FALSE(boxes.boxes[0].text.empty());
}

// A save with only the title changed writes every other field back byte for byte (or not at
// all): comments and lyrics with bare LF line breaks keep them, in MP3 and FLAC.
TEST(TagEditor, ATitleEditWritesEveryOtherFieldBackByteForByte) {
  using namespace tagtest;
  // The byte order mark of little-endian UTF-16.
  const std::string mark = Bytes({0xFF, 0xFE});
  // Body of a comment or lyrics frame in UTF-16: encoding byte 1, three letters of language, an
  // empty description (its mark and a two-byte zero), then the text behind a mark of its own.
  const auto utf16Described = [&](const std::string& language, std::u16string_view text) {
    return Bytes({1}) + language + mark + Bytes({0, 0}) + mark + Utf16Le(text);
  };
  // The same body in UTF-8: encoding byte 3, the language, one zero byte that ends the empty
  // description, then the text.
  const auto utf8Described = [](const std::string& language, const std::string& text) {
    return Bytes({3}) + language + Bytes({0}) + text;
  };
  const std::string audio = Mp3Audio(4);
  // These values would change if they were parsed and written anew: "3/12" carries the total
  // number of tracks, "(8)" is a genre given by number, and the lyrics end in a line break.
  const std::string v3Rest = Frame("TPE1", Latin1Text("Band")) + Frame("TRCK", Latin1Text("3/12")) +
                             Frame("TCON", Latin1Text("(8)")) +
                             Frame("COMM", utf16Described("eng", u"one\ntwo")) +
                             Frame("USLT", utf16Described("deu", u"la\nla\n"));
  // The lyrics here contain CR LF while the comment has a bare LF, so converting line breaks in
  // either direction would show up as a difference.
  const std::string v4Rest = Frame("TDRC", Utf8Text("2001-05-03"), 4) +
                             Frame("COMM", utf8Described("eng", "un\ndeux"), 4) +
                             Frame("USLT", utf8Described("fra", "la\r\nla"), 4);
  const std::vector<std::string> flacRest = {"ARTIST=Band", "DATE=2001-05-03", "TRACKNUMBER=3/12",
                                             "COMMENT=one\ntwo", "LYRICS=la\nla\n"};
  const auto flac = [&](const std::string& title) {
    std::vector<std::string> entries = {"TITLE=" + title};
    entries.insert(entries.end(), flacRest.begin(), flacRest.end());
    return FlacWith(entries);
  };
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // The title frame alone differs between before and after. It goes in as Latin-1 and comes out as
  // UTF-16, in the same place and tag version, followed by the untouched frames and the same
  // audio.
  const Case kCases[] = {
      {"v3.mp3", Id3Tag(Frame("TIT2", Latin1Text("Old")) + v3Rest) + audio,
       Id3Tag(Frame("TIT2", Utf16Text(u"New")) + v3Rest) + audio},
      {"v4.mp3", Id3Tag(Frame("TIT2", Latin1Text("Old"), 4) + v4Rest, 4) + audio,
       Id3Tag(Frame("TIT2", Utf16Text(u"New"), 4) + v4Rest, 4) + audio},
      {"a.flac", flac("Old"), flac("New")},
  };
  for (const Case& c : kCases) {
    ztest::TempDir dir;
    const fs::path file = dir / c.name;
    ztest::WriteFile(file, c.before);
    RecordingHost host;
    RunEditor(host, {W(file)}, {{5, [&](TagEditorDialog& d) {
                                   // With the box on, a trailer could be added at the end, and the
                                   // file would no longer equal the expected bytes.
                                   d.SetCheckState(kTagWriteV1, 0);
                                   Type(d, kTagTitle, u"New");
                                   EXPECT_TRUE(d.Save()) << c.name;
                                 }}});
    EXPECT_EQ(ztest::ReadFile(file), c.after) << c.name;
  }
}

// A save into a file whose content its writer does not handle says why and leaves the file.
TEST(TagEditor, ASaveIntoContentItsWriterDoesNotHandleSaysWhyAndKeepsTheFile) {
  SetUiLanguage("en-US");
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const Case kCases[] = {
      {"text.mp3", "words, and no audio at all", "error.tag.content_not_mpeg"},
      {"text.flac", "words, and no audio at all", "error.tag.content_not_flac"},
  };
  for (const Case& c : kCases) {
    ztest::TempDir dir;
    const fs::path file = dir / c.name;
    ztest::WriteFile(file, c.bytes);
    RecordingHost host;
    BoxRecorder boxes;
    RunEditor(host, {tagtest::W(file)}, {{5, [&](TagEditorDialog& d) {
                                            Type(d, kTagTitle, u"New");
                                            EXPECT_FALSE(d.Save()) << c.name;
                                          }}});
    EXPECT_EQ(ztest::ReadFile(file), c.bytes) << c.name;
    EXPECT_TRUE(host.written.empty()) << c.name;
    // The last box is the one checked, because opening such a file may already have shown a box of
    // its own before the save.
    ASSERT_FALSE(boxes.boxes.empty()) << c.name;
    EXPECT_EQ(boxes.boxes.back().text, Utf8ToWide(LocalizeUtf8(c.error))) << c.name;
  }
}

// An MP3 named .flac and a FLAC named .mp3 open with their tags and save as what they hold.
TEST(TagEditor, AFileNamedForTheOtherFormatIsEditedAsWhatItHolds) {
  SetUiLanguage("en-US");
  struct Case {
    const char* name;
    std::string bytes;
    const char* signature;
  };
  // The signature is the start of what the file really holds: "ID3" for the MP3 and "fLaC" for the
  // FLAC. It is compared again after the save, so a writer chosen by the extension would be
  // caught.
  const Case kCases[] = {{"mp3.flac", Mp3WithTitle("Old"), "ID3"},
                         {"flac.mp3", FlacWith({"TITLE=Old"}), "fLaC"}};
  for (const Case& c : kCases) {
    ztest::TempDir dir;
    const fs::path file = dir / c.name;
    ztest::WriteFile(file, c.bytes);
    RecordingHost host;
    BoxRecorder boxes;
    std::u16string shown;
    RunEditor(host, {tagtest::W(file)}, {{5, [&](TagEditorDialog& d) {
                                            shown = FieldText(d, kTagTitle);
                                            Type(d, kTagTitle, u"New");
                                            EXPECT_TRUE(d.Save()) << c.name;
                                          }}});
    EXPECT_EQ(shown, u"Old") << c.name;
    EXPECT_TRUE(boxes.boxes.empty()) << c.name << ": " << WideToUtf8(boxes.boxes[0].text);
    EXPECT_EQ(*ReadBack(file).title, u"New") << c.name;
    EXPECT_EQ(ztest::ReadFile(file).substr(0, std::string(c.signature).size()), c.signature)
        << c.name;
  }
}

// A FLAC fresh from an encoder (the flac tool, ffmpeg, or with no comment block at all) carries no
// tags: the editor opens it with empty fields and without a box, alone or in a batch, and saves
// into it; a file that cannot be read still says so.
TEST(TagEditor, AFileWithoutTagsOpensWithEmptyFieldsAndNoBox) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const fs::path wav = dir / "tone.wav";
  ASSERT_TRUE(
      ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:duration=0.5 " + ztest::Quoted(wav)));
  std::string out;
  // The command's error output is sent into out as well, so a failed run prints its reason beside
  // the hint about the package.
  ASSERT_EQ(ztest::RunCommand("flac -s -f -o " + ztest::Quoted(dir / "flac-tool.flac") + " " +
                                  ztest::Quoted(wav) + " 2>&1",
                              out),
            0)
      << "the flac package is needed: " << out;
  // -map_metadata -1 stops ffmpeg from copying tags of the source into the FLAC.
  ASSERT_TRUE(ztest::RunFfmpeg("-i " + ztest::Quoted(wav) + " -map_metadata -1 " +
                               ztest::Quoted(dir / "ffmpeg.flac")));
  // This one has the STREAMINFO block alone, so the save has to create the comment block and
  // cannot just fill an existing one.
  ztest::WriteFile(dir / "no-comment.flac",
                   tagtest::FlacFile({{0, tagtest::StreamInfoBody()}}, tagtest::FlacAudio()));
  for (const char* name : {"flac-tool.flac", "ffmpeg.flac", "no-comment.flac"}) {
    const fs::path file = dir / name;
    RecordingHost host;
    BoxRecorder boxes;
    // A text that no field would show: if the step never ran, the comparison with an empty field
    // fails instead of passing by chance.
    std::u16string title = u"(not shown)";
    std::u16string artist = u"(not shown)";
    RunEditor(host, {tagtest::W(file)}, {{5, [&](TagEditorDialog& d) {
                                            title = FieldText(d, kTagTitle);
                                            artist = FieldText(d, kTagArtist);
                                            Type(d, kTagTitle, u"First");
                                            EXPECT_TRUE(d.Save()) << name;
                                          }}});
    EXPECT_EQ(title, u"") << name;
    EXPECT_EQ(artist, u"") << name;
    EXPECT_TRUE(boxes.boxes.empty()) << name << ": " << WideToUtf8(boxes.boxes[0].text);
    EXPECT_EQ(*ReadBack(file).title, u"First") << name;
  }

  // A batch of files without tags saves into each, without a word.
  std::vector<std::u16string> batch;
  for (const char* name : {"b1.flac", "b2.flac"}) {
    fs::copy_file(dir / "ffmpeg.flac", dir / name);
    batch.push_back(tagtest::W(dir / name));
  }
  {
    RecordingHost host;
    BoxRecorder boxes;
    RunEditor(host, batch, {{5, [&](TagEditorDialog& d) {
                               Type(d, kTagAlbum, u"Shared");
                               Press(d, zwin::kVkReturn);
                             }}});
    EXPECT_TRUE(boxes.boxes.empty()) << WideToUtf8(boxes.boxes[0].text);
    for (const char* name : {"b1.flac", "b2.flac"})
      EXPECT_EQ(*ReadBack(dir / name).album, u"Shared");
  }

  // A file that cannot be read as FLAC is told, with the reader's reason.
  ztest::WriteFile(dir / "damaged.flac", "words, and no audio at all");
  RecordingHost host;
  BoxRecorder boxes;
  // The step does nothing; the one box expected here comes from opening the file.
  RunEditor(host, {tagtest::W(dir / "damaged.flac")}, {{5, [](TagEditorDialog&) {}}});
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].icon, MessageBoxIcon::Warning);
  EXPECT_FALSE(boxes.boxes[0].text.empty());
}

TEST(TagEditor, ABatchSavesTheSharedFieldsAndCountsFailures) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  std::vector<std::u16string> paths;
  for (const char* name : {"1.flac", "2.flac", "3.flac"}) {
    ztest::WriteFile(dir / name, FlacWith({"TITLE=keep", "ARTIST=old", "ALBUM=old"}));
    paths.push_back(tagtest::W(dir / name));
  }
  // Overwrites the middle file, so the batch has to go on past a failure to reach the third.
  ztest::WriteFile(dir / "2.flac", "not a flac file at all");
  RecordingHost host;
  BoxRecorder boxes;
  bool titleHidden = false;
  RunEditor(host, paths, {{5, [&](TagEditorDialog& d) {
                             titleHidden = !d.Find(kTagTitle)->Visible();
                             // The three files share the artist "old", so the field opens filled,
                             // and emptying it counts as a change: the artist is written as empty.
                             // The title is hidden in batch mode and stays "keep".
                             Type(d, kTagArtist, u"");
                             Type(d, kTagAlbum, u"Shared");
                             Press(d, zwin::kVkReturn);  // Enter only saves in batch mode
                           }}});
  EXPECT_TRUE(titleHidden);
  for (const char* name : {"1.flac", "3.flac"}) {
    const TrackTags t = ReadBack(dir / name);
    EXPECT_EQ(*t.album, u"Shared");
    EXPECT_EQ(*t.artist, u"");
    EXPECT_EQ(*t.title, u"keep");
  }
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // Two files saved and one failed, in that order in the message.
  EXPECT_EQ(boxes.boxes[0].text, LocalizeFormat2("dlg.id3.batch_partial_fail", u"2", u"1"));
}

// Three MP3s of three albums, the artist changed: each keeps its album, year, genre, title and
// lyrics, and its audio bytes; the fields where the files differ show empty with the keep hint.
TEST(TagEditor, ABatchWritesOnlyTheChangedFieldsAndKeepsWhatDiffers) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const std::string genres[] = {"Rock", "Jazz", "Pop"};
  const std::string audio = tagtest::Mp3Audio(6);
  std::vector<std::u16string> paths;
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    // The artist "Old" is the one value the batch fields have in common. The number n goes into
    // the others, so file 2 has "Album 2", the year 2002 and "Words 2", and a value copied from
    // one file to another would be noticed.
    const std::string frames = tagtest::Frame("TIT2", tagtest::Latin1Text("Song " + n)) +
                               tagtest::Frame("TPE1", tagtest::Latin1Text("Old")) +
                               tagtest::Frame("TALB", tagtest::Latin1Text("Album " + n)) +
                               tagtest::Frame("TYER", tagtest::Latin1Text("200" + n)) +
                               tagtest::Frame("TCON", tagtest::Latin1Text(genres[i])) +
                               tagtest::Frame("USLT", tagtest::Described("", "Words " + n));
    ztest::WriteFile(dir / (n + ".mp3"), tagtest::Id3Tag(frames) + audio);
    paths.push_back(tagtest::W(dir / (n + ".mp3")));
  }
  RecordingHost host;
  BoxRecorder boxes;
  struct Shown {
    std::u16string text;
    std::u16string cue;
  };
  std::vector<Shown> shown;
  bool genreEditInside = false;
  RunEditor(host, paths, {{5, [&](TagEditorDialog& d) {
                             // What the fields show is collected before typing, in the order
                             // artist, album, year, genre. Index 0 is therefore the shared value
                             // without a hint, and 1 to 3 are the differing ones.
                             for (int32_t id : {kTagArtist, kTagAlbum, kTagYear}) {
                               const auto* e = d.FindAs<DialogEdit>(id);
                               shown.push_back({e->Text(), e->Cue()});
                             }
                             const auto* genre = d.FindAs<DialogDropDown>(kTagGenre);
                             shown.push_back({genre->EditField().Text(), genre->EditField().Cue()});
                             const DialogRect face = genre->Rect();
                             const DialogRect edit = genre->EditField().Rect();
                             // Strictly inside on all four sides, so the inner edit field leaves
                             // the border of the drop-down visible.
                             genreEditInside = edit.x > face.x && edit.y > face.y &&
                                               edit.x + edit.w < face.x + face.w &&
                                               edit.y + edit.h < face.y + face.h;
                             Type(d, kTagArtist, u"New");
                             d.ClickControl(kTagSave);
                           }}});
  const std::u16string keep(Localize("dlg.id3.batch_keep"));
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, u"Old");
  EXPECT_EQ(shown[0].cue, u"");
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].text, u"") << i;
    EXPECT_EQ(shown[i].cue, keep) << i;
  }
  EXPECT_TRUE(genreEditInside);
  EXPECT_TRUE(boxes.boxes.empty());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string n = std::to_string(i + 1);
    const fs::path file = dir / (n + ".mp3");
    const TrackTags t = ReadBack(file);
    EXPECT_EQ(*t.artist, u"New");
    EXPECT_EQ(*t.album, Utf8ToWide("Album " + n));
    EXPECT_EQ(*t.year, Utf8ToWide("200" + n));
    EXPECT_EQ(*t.genre, Utf8ToWide(genres[i]));
    EXPECT_EQ(*t.title, Utf8ToWide("Song " + n));
    EXPECT_EQ(t.lyrics, Utf8ToWide("Words " + n));
    const std::string bytes = ztest::ReadFile(file);
    ASSERT_GE(bytes.size(), audio.size());
    // Compared from the end of the file because the rewritten tag in front may have another
    // length. It also shows that no ID3v1 trailer was put behind the audio.
    EXPECT_TRUE(bytes.compare(bytes.size() - audio.size(), audio.size(), audio) == 0);
  }
}

TEST(TagEditor, CancellingABatchAfterTheFirstFileReportsOneSaved) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  std::vector<std::u16string> paths;
  for (int i = 0; i < 10; ++i) {
    const fs::path p = dir / (std::to_string(i) + ".flac");
    ztest::WriteFile(p, FlacWith({"ALBUM=old"}));
    paths.push_back(tagtest::W(p));
  }
  RecordingHost host;
  // Runs from OnTrackTagsWritten, right after the first file has been saved, and cancels through
  // the active progress window. The batch has to stop before the next file: 0.flac is new and
  // 1.flac still old.
  host.onWritten = [] {
    if (ProgressWindow* p = ProgressWindow::Active()) p->Cancel();
  };
  BoxRecorder boxes;
  RunEditor(host, paths, {{5, [&](TagEditorDialog& d) {
                             Type(d, kTagAlbum, u"New");
                             d.ClickControl(kTagSave);
                           }}});
  EXPECT_EQ(host.written.size(), 1u);
  EXPECT_EQ(*ReadBack(dir / "0.flac").album, u"New");
  EXPECT_EQ(*ReadBack(dir / "1.flac").album, u"old");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // One file saved is said in the singular.
  EXPECT_EQ(boxes.boxes[0].text, u"Cancelled; 1 file was saved.");
}

namespace {

// The fields of the ID3v1-only MP3 below, as "key=value" lines in the order of kFieldKeys.
constexpr const char* kFieldKeys[] = {"title",   "artist", "album", "date",
                                      "comment", "track",  "genre"};
// What Id3v1OnlyMp3() puts into the trailer; the two must be changed together. The genre is stored
// there as number 17, which ID3v1 defines as Rock.
const std::map<std::string, std::string> kTrailerFields = {
    {"title", "Old Title"},  {"artist", "Old Artist"}, {"album", "Old Album"}, {"date", "1999"},
    {"comment", "Old note"}, {"track", "5"},           {"genre", "Rock"}};

// Each key gets a line, with nothing after '=' when the field is missing, so a lost field shows as
// a difference. Fields outside kFieldKeys, such as an encoder's name, are ignored.
std::string FieldLines(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const char* key : kFieldKeys) {
    const auto it = fields.find(key);
    out += std::string(key) + "=" + (it == fields.end() ? "" : it->second) + "\n";
  }
  return out;
}

// The real MP3 fixture's audio (without the ID3v2 tag the encoder wrote) with an ID3v1.1 trailer
// that holds title, artist, album, year, comment, track and genre: the only tag of the file.
std::string Id3v1OnlyMp3() {
  const fs::path real = ztest::FixturePath(ztest::AudioFixture::Mp3);
  EXPECT_FALSE(real.empty()) << ztest::FixtureError();
  std::string audio = ztest::ReadFile(real);
  if (audio.starts_with("ID3") && audio.size() > 10) {
    size_t size = 10;
    // The tag's size sits in bytes 6 to 9 with seven bits in each, shifted by 21, 14, 7 and 0.
    // Bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257; with the 10 bytes of header, 267 are removed.
    for (int i = 6; i < 10; ++i) size += static_cast<size_t>(audio[i] & 0x7F) << (7 * (9 - i));
    audio.erase(0, size);
  }
  // A trailer the fixture may already have is cut off, so that exactly one is left at the end.
  if (audio.size() >= 128 && audio.compare(audio.size() - 128, 3, "TAG") == 0)
    audio.resize(audio.size() - 128);
  std::string trailer = tagtest::Id3v1("Old Title", "Old Artist", 5, 17);
  // The offsets follow the ID3v1 layout: album at 63, year at 93, comment at 97. Each replacement
  // is as long as the bytes it covers, which keeps the trailer at 128 bytes.
  trailer.replace(63, 9, "Old Album");
  trailer.replace(93, 4, "1999");
  trailer.replace(97, 8, "Old note");
  return audio + trailer;
}

// The fields FFmpeg's reader (ffprobe, the ffmpeg package) shows, which takes the ID3v1 trailer
// only from a file without an ID3v2 tag.
std::string ProbedFields(const fs::path& file) {
  std::string out;
  EXPECT_EQ(ztest::RunCommand("ffprobe -v error -show_entries format_tags -of "
                              "default=noprint_wrappers=1 " +
                                  ztest::Quoted(file),
                              out),
            0)
      << "ffprobe (the ffmpeg package) is needed: " << out;
  std::map<std::string, std::string> fields;
  std::string_view rest = out;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line break empties the rest, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with("TAG:")) continue;
    line.remove_prefix(4);
    // Splitting at the first '=' keeps a further '=' inside the value.
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos)
      fields[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  return FieldLines(fields);
}

// The fields mutagen (python3-mutagen) reads from the ID3v2 tag alone, the trailer left out.
std::string MutagenV2Fields(const fs::path& file) {
  const fs::path script = file.parent_path() / "read_v2.py";
  // load_v1=False matters: otherwise mutagen would fill in from the trailer and hide fields
  // missing in the ID3v2 tag. The script prints its lines in the order of kFieldKeys, so its
  // output can be compared with FieldLines() as it stands. With no ID3v2 tag the values are all
  // empty.
  ztest::WriteFile(script, R"(import sys
from mutagen.id3 import ID3, ID3NoHeaderError
try:
    t = ID3(sys.argv[1], load_v1=False)
except ID3NoHeaderError:
    t = {}
def text(key):
    return str(t[key].text[0]) if key in t else ""
comments = [f for k, f in t.items() if k.startswith("COMM")] if t else []
genre = t["TCON"].genres[0] if "TCON" in t else ""
print("title=" + text("TIT2"))
print("artist=" + text("TPE1"))
print("album=" + text("TALB"))
print("date=" + text("TDRC"))
print("comment=" + (str(comments[0].text[0]) if comments else ""))
print("track=" + text("TRCK"))
print("genre=" + genre)
)");
  std::string out;
  EXPECT_EQ(
      ztest::RunCommand(
          "/usr/bin/python3 " + ztest::Quoted(script) + " " + ztest::Quoted(file) + " 2>&1", out),
      0)
      << "mutagen (the python3-mutagen package) is needed: " << out;
  return out;
}

}  // namespace

// A write into an MP3 whose only tag is an ID3v1 trailer makes an ID3v2 tag that carries every
// field of the trailer beside the one written, whichever way it writes: the console, the editor
// with "Also write ID3v1" on and off, a batch, the ReplayGain writer and a rating. Other programs
// (ffprobe, mutagen reading the ID3v2 tag alone) then see every field; the trailer stays where it
// was kept and goes where the box is off.
TEST(TagEditor, EveryWriteIntoAnId3v1OnlyMp3CarriesEveryField) {
  SetUiLanguage("en-US");
  struct Case {
    const char* name;
    const char* key;  // the field written ("" for none: ReplayGain, rating)
    const char* value;
    bool trailerAfter;
    std::function<void(const fs::path&)> write;
  };
  const auto editor = [](bool writeV1) {
    // writeV1 is captured by value, since the returned function runs long after this call has
    // ended.
    return [writeV1](const fs::path& file) {
      RecordingHost host;
      RunEditor(host, {tagtest::W(file)}, {{5, [&](TagEditorDialog& d) {
                                              d.SetCheckState(kTagWriteV1, writeV1 ? 1 : 0);
                                              Type(d, kTagTitle, u"New Title");
                                              EXPECT_TRUE(d.Save());
                                            }}});
    };
  };
  // zelvo --console --set-tag ASSIGNMENT FILE, with a data folder of its own.
  const auto console = [](const std::string& assignment) {
    // The assignment goes into a shell command unchanged, so one with a blank must bring its own
    // quotes, as the title case does. Without DISPLAY the program cannot reach an X server.
    return [assignment](const fs::path& file) {
      std::string out;
      EXPECT_EQ(ztest::RunCommand(
                    "env -u DISPLAY LOCALAPPDATA=" + ztest::Quoted(file.parent_path() / "data") +
                        " " + ztest::Quoted(ztest::ConsoleProgram("zelvo")) +
                        " --console --set-tag " + assignment + " " + ztest::Quoted(file) + " 2>&1",
                    out),
                0)
          << out;
    };
  };
  // An empty key means the written value is not among the compared fields, so exactly the
  // trailer's fields are expected. The batch case passes true to RunEditor, as a single path would
  // otherwise open the normal editor, and leaves the ID3v1 box alone, which keeps the trailer.
  const Case kCases[] = {
      {"console", "title", "New Title", true, console("\"title=New Title\"")},
      {"console rating", "", "", true, console("rating=4")},
      {"editor, ID3v1 on", "title", "New Title", true, editor(true)},
      {"editor, ID3v1 off", "title", "New Title", false, editor(false)},
      {"editor batch", "album", "New Album", true,
       [](const fs::path& file) {
         RecordingHost host;
         RunEditor(host, {tagtest::W(file)},
                   {{5,
                     [](TagEditorDialog& d) {
                       Type(d, kTagAlbum, u"New Album");
                       d.ClickControl(kTagSave);
                     }}},
                   true);
       }},
      {"ReplayGain", "", "", true,
       [](const fs::path& file) {
         ReplayGainTagValues values;
         values.hasTrackGain = true;
         values.trackGainDb = -6.5f;
         std::string error;
         EXPECT_EQ(WriteFileReplayGain(tagtest::W(file), values, &error), kReplayGainWritten)
             << error;
       }},
      {"rating", "", "", true,
       [](const fs::path& file) {
         std::string error;
         EXPECT_TRUE(WriteFileRating(tagtest::W(file), 4, &error)) << error;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ztest::TempDir dir;
    const fs::path mp3 = dir / "old.mp3";
    ztest::WriteFile(mp3, Id3v1OnlyMp3());
    // Makes sure the starting file is right: with no ID3v2 tag in it, ffprobe takes these fields
    // from the trailer. Without this check, a bad fixture would look like a failed write.
    ASSERT_EQ(ProbedFields(mp3), FieldLines(kTrailerFields));
    c.write(mp3);
    std::map<std::string, std::string> expected = kTrailerFields;
    if (*c.key) expected[c.key] = c.value;
    // The file now has an ID3v2 tag, so ffprobe no longer looks at the trailer, and a field left
    // behind there would come out empty.
    EXPECT_EQ(ProbedFields(mp3), FieldLines(expected));
    EXPECT_EQ(MutagenV2Fields(mp3), FieldLines(expected));
    const std::string after = ztest::ReadFile(mp3);
    EXPECT_EQ(after.compare(after.size() - 128, 3, "TAG") == 0, c.trailerAfter);
    // The program's own reader has to agree with the two others on a field that none of the cases
    // writes.
    EXPECT_EQ(*ReadBack(mp3).artist, u"Old Artist");
  }
}

}  // namespace tag_editor_test
