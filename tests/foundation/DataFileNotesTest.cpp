// The notes of stores that could not be read, as kept for the next start with a window: what
// became of each store travels with it, lines of older runs still read, and a damaged copy that
// no note names is named once and remembered as told.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/DataFile.h"
#include "lib/text/Utf.h"
#include "support/TempDir.h"

namespace {

std::u16string W(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

using DataFile::Note;
using DataFile::NoteKind;

TEST(DataFileNotes, EachTakeNamesWhatNoStartToldAndOnlyOnce) {
  ztest::TempDir tmp;
  const std::filesystem::path list =
      tmp.Path() / std::filesystem::path(DataFile::kUnreadableListName);
  const std::filesystem::path library = tmp / "media-library.db";
  const std::filesystem::path settings = tmp / "settings.json";
  const std::filesystem::path playlists = tmp / "playlists";
  const std::filesystem::path playlist = playlists / "p.json";
  const std::vector<std::u16string> folders = {W(tmp.Path()), W(playlists)};
  const std::vector<std::u16string> quiet = {u"cache.db"};
  struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<Note> first;  // the first take's notes; the second take has none
  };
  const Case cases[] = {
      {"a line of an older run",
       [&] { ztest::WriteFile(list, settings.string() + "\n"); },
       {{W(settings), NoteKind::Unreadable}}},
      {"each kind kept for the next start",
       [&] {
         ztest::WriteFile(library.string() + ".bad", "x");
         ASSERT_TRUE(
             DataFile::KeepUnreadableForNextStart(W(tmp.Path()), W(library), NoteKind::Refilled));
         ASSERT_TRUE(DataFile::KeepUnreadableForNextStart(W(tmp.Path()), W(settings)));
         // A plain note of a path noted already says no more.
         ASSERT_TRUE(DataFile::KeepUnreadableForNextStart(W(tmp.Path()), W(library)));
         ASSERT_TRUE(DataFile::KeepUnreadableForNextStart(W(tmp.Path()), W(playlist),
                                                          NoteKind::RemadeEmpty));
       },
       {{W(library), NoteKind::Refilled},
        {W(settings), NoteKind::Unreadable},
        {W(playlist), NoteKind::RemadeEmpty}}},
      {"copies no note names",
       [&] {
         ztest::WriteFile(library.string() + ".bad.2", "x");
         ztest::WriteFile(playlist.string() + ".bad", "x");
         ztest::WriteFile(tmp / "cache.db.bad", "x");        // a quiet store's
         ztest::WriteFile(tmp / "notes.bad-wal", "x");       // a companion, no copy
         ztest::WriteFile(tmp / "a.bad.x", "x");             // no copy's name
         ztest::WriteFile(tmp / "logs" / "l.txt.bad", "x");  // in no folder looked through
       },
       {{W(library), NoteKind::FoundAside}, {W(playlist), NoteKind::FoundAside}}},
      {"a note and its copies, one of them told before",
       [&] {
         ztest::WriteFile(settings.string() + ".bad", "x");
         ztest::WriteFile(settings.string() + ".bad.1", "x");
         ztest::WriteFile(list, settings.string() + "\ntold " + settings.string() + ".bad\n");
       },
       {{W(settings), NoteKind::Unreadable}}},
      {"this process's own copy, noted",
       [&] {
         ztest::WriteFile(settings, "damaged");
         ASSERT_TRUE(DataFile::KeepAside(W(settings), "settings"));
         DataFile::NoteUnreadable(W(settings), NoteKind::Remade);
       },
       {{W(settings), NoteKind::Remade}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp.Path());
    std::filesystem::create_directories(playlists);
    DataFile::TakeNotes(W(tmp.Path()));
    c.make();
    EXPECT_EQ(DataFile::TakeNotes(W(tmp.Path()), folders, quiet), c.first);
    EXPECT_TRUE(DataFile::TakeNotes(W(tmp.Path()), folders, quiet).empty())
        << ztest::ReadFile(list);
  }

  // A told copy that is gone is forgotten: the list goes with the last one.
  ASSERT_TRUE(std::filesystem::exists(list));
  for (const auto& entry : std::filesystem::directory_iterator(tmp.Path())) {
    if (entry.path().filename().string().find(".bad") != std::string::npos)
      std::filesystem::remove(entry.path());
  }
  EXPECT_TRUE(DataFile::TakeNotes(W(tmp.Path()), folders, quiet).empty());
  EXPECT_FALSE(std::filesystem::exists(list)) << ztest::ReadFile(list);
}

}  // namespace
