// Files whose names reach the longest name a folder holds are tagged like any other: the rewrite's
// temporary sibling cuts the name (on a character boundary) to make room for its tag, the journal
// names the file whole, and the next start still finds and removes what a kill left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/JsonEscapeUtf8.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "metadata/FileRewrite.h"
#include "metadata/TagService.h"
#include "platform/fs/FaultInjector.h"
#include "platform/fs/FileSystem.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace long_name_rewrite_test {

namespace {

namespace fs = std::filesystem;
using namespace tagtest;

constexpr size_t kNameMax = 255;

// A name of exactly the given bytes: the repeated character (ASCII or a three-byte Chinese one),
// padded with 'x' before the extension.
std::string NameOf(size_t bytes, const std::string& unit, const std::string& extension) {
  std::string name;
  while (name.size() + unit.size() + extension.size() <= bytes) name += unit;
  while (name.size() + extension.size() < bytes) name += 'x';
  return name + extension;
}

struct Named {
  std::string label;
  std::string name;
};

std::vector<Named> LongNames(const std::string& extension) {
  std::vector<Named> out;
  for (size_t bytes : {238u, 239u, 255u}) {
    out.push_back({std::to_string(bytes) + " ASCII", NameOf(bytes, "a", extension)});
    out.push_back({std::to_string(bytes) + " Chinese", NameOf(bytes, "中", extension)});
  }
  return out;
}

// Whether the bytes are whole UTF-8: no byte of theirs reads as a lone one.
bool IsUtf8(const std::string& bytes) {
  const std::u16string wide = PathFromBytes(bytes);
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size()) {
      ++i;
    } else if (wide[i] >= 0xDC00 && wide[i] <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The temporary's name: the whole name and the suffix while they fit; else the name cut to fit,
// never inside a character (a four-byte one, a non-UTF-8 byte), the folder kept as it is.
TEST(LongNameRewrite, ATemporarySiblingFitsTheNameLimit) {
  struct Case {
    std::u16string path;
    std::u16string suffix;
    std::u16string expected;
  };
  const std::u16string a237(237, u'a');
  const std::u16string han78 = Utf8ToWide(NameOf(234, "中", ""));  // 78 characters
  const std::u16string emoji = u"\U0001F3B5";                      // four bytes
  const Case kCases[] = {
      // 240 bytes and a short suffix fit; so do 238 and the rewrite's tag (255).
      {u"/m/" + a237 + u".mp", u".tmp", u"/m/" + a237 + u".mp.tmp"},
      {u"/m/" + han78 + u".mp3", u".zelvo-tmp.abcdef", u"/m/" + han78 + u".mp3.zelvo-tmp.abcdef"},
      // 241 bytes: the name keeps its first 238.
      {u"/m/" + a237 + u".mp3", u".zelvo-tmp.abcdef", u"/m/" + a237 + u"..zelvo-tmp.abcdef"},
      {u"/m/" + han78 + u"xxx.mp3", u".zelvo-tmp.abcdef",
       u"/m/" + han78 + u"xxx..zelvo-tmp.abcdef"},
      // A character that would pass the room goes whole: three bytes, four, a non-UTF-8 byte
      // beside another.
      {u"/m/aa" + han78 + u"\u4E2D.mp3", u".zelvo-tmp.abcdef",
       u"/m/aa" + han78 + u".zelvo-tmp.abcdef"},
      {u"/m/" + std::u16string(236, u'b') + emoji + u".mp3", u".zelvo-tmp.abcdef",
       u"/m/" + std::u16string(236, u'b') + u".zelvo-tmp.abcdef"},
      {u"/m/" + std::u16string(237, u'b') + u"\xDCE9\xDCE8" + u".mp3", u".zelvo-tmp.abcdef",
       u"/m/" + std::u16string(237, u'b') + u"\xDCE9" + u".zelvo-tmp.abcdef"},
      {u"name.mp3", u".tmp", u"name.mp3.tmp"},
  };
  for (const Case& c : kCases) {
    const std::u16string got = zfs::TempSiblingPath(c.path, c.suffix);
    EXPECT_EQ(got, c.expected) << WideToUtf8(c.path);
    EXPECT_LE(PathToBytes(zfs::LastComponent(got)).size(), kNameMax) << WideToUtf8(c.path);
  }
}

// A tag, a rating and a ReplayGain write into MP3 and FLAC files and into an MP3 inside a ZIP
// archive, each named with 238, 239 and 255 bytes (ASCII and Chinese): every write succeeds,
// reads back, leaves nothing beside the file, and went through a temporary whose name fits the
// limit and is whole UTF-8.
TEST(LongNameRewrite, NamesUpToTheLimitAreTagged) {
  for (const std::string& extension : std::vector<std::string>{".mp3", ".flac", ".zip"}) {
    for (const Named& n : LongNames(extension)) {
      SCOPED_TRACE(n.label + " " + extension);
      ztest::TempDir dir;
      const fs::path file = dir / n.name;
      const std::string mp3 = Id3Tag(Frame("TIT2", Latin1Text("Old"))) + Mp3Audio();
      std::u16string location = W(file);
      if (extension == ".mp3") {
        ztest::WriteFile(file, mp3);
      } else if (extension == ".flac") {
        ztest::WriteFile(
            file, FlacFile({{0, StreamInfoBody()}, {4, VorbisCommentBody("v", {})}}, FlacAudio()));
      } else {
        // Made under a short name: the fixture's writer puts its own temporary beside it.
        ASSERT_TRUE(ztest::WriteZipFixture((dir / "a.zip").string(), {{"a.mp3", mp3}}));
        fs::rename(dir / "a.zip", file);
        location = ZipAudio::MakeZipAudioUrl(W(file), u"a.mp3");
      }
      std::vector<std::string> temps;
      {
        zfs::ScopedFaultInjector watch([&](zfs::FsOp op, std::u16string_view path) {
          if (op == zfs::FsOp::OpenForWrite && zfs::ParentPath(path) == W(dir.Path()) &&
              path != W(file))
            temps.push_back(PathToBytes(zfs::LastComponent(path)));
          return 0;
        });
        TrackTags t;
        AssignSharedText(t.title, u"New");
        ASSERT_TRUE(WriteFileTags(location, t, nullptr)) << LastTagError();
        if (extension != ".zip") {
          ASSERT_TRUE(WriteFileRating(location, 3, nullptr)) << LastTagError();
        }
        ReplayGainTagValues rg;
        rg.hasTrackGain = true;
        rg.trackGainDb = -3.0f;
        ASSERT_EQ(WriteFileReplayGain(location, rg, nullptr), kReplayGainWritten) << LastTagError();
      }
      TrackTags back;
      ASSERT_TRUE(ReadFileTags(location, back, nullptr, false)) << LastTagError();
      EXPECT_EQ(*back.title, u"New");
      if (extension != ".zip") {
        EXPECT_EQ(back.rating, 3);
      }
      EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{n.name});
      EXPECT_FALSE(temps.empty());
      for (const std::string& temp : temps) {
        EXPECT_LE(temp.size(), kNameMax) << temp;
        EXPECT_TRUE(IsUtf8(temp)) << temp;
      }
    }
  }
}

// What a kill leaves while rewrites of long-named files copy: the journal names each temporary
// with its whole file, and the next start removes exactly the temporaries whose file is there; one
// whose file is gone (it may hold the only copy) stays with its line.
TEST(LongNameRewrite, TheNextStartFindsTheCutTemporariesAKillLeft) {
  ztest::TempDir dir;
  const fs::path journal = dir / "data" / "tag-rewrites.journal";
  fs::create_directories(journal.parent_path());
  const fs::path music = dir / "music";
  const std::vector<Named> names = LongNames(".flac");
  for (const Named& n : names)
    ztest::WriteFile(
        music / n.name,
        FlacFile({{0, StreamInfoBody()}, {4, VorbisCommentBody("v", {})}}, FlacAudio()));
  OpenRewriteJournal(W(journal));

  std::string journalText;
  std::vector<std::string> left;
  {
    std::vector<FileRewrite> rewrites(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      std::string error;
      zfs::File in;
      ASSERT_TRUE(rewrites[i].Prepare(W(music / names[i].name), "open", error)) << error;
      ASSERT_TRUE(rewrites[i].OpenOriginal(in, "open", error)) << error;
      ASSERT_TRUE(rewrites[i].CreateTemp("temp", error)) << names[i].label << ": " << error;
      ASSERT_TRUE(rewrites[i].Temp().Write(std::string(1000, 'x')));
    }
    journalText = ztest::ReadFile(journal);
    for (const std::string& name : Names(music))
      if (name.find(".zelvo-tmp.") != std::string::npos) left.push_back(name);
    ASSERT_EQ(left.size(), names.size());
    // Every file is named whole in the journal.
    for (const Named& n : names) {
      std::string escaped;
      AppendJsonEscapedUtf8(escaped, (music / n.name).string());
      EXPECT_NE(journalText.find(escaped), std::string::npos) << n.label;
    }
  }
  ztest::WriteFile(journal, journalText);
  for (const std::string& name : left) ztest::WriteFile(music / name, std::string(1000, 'x'));
  const std::string gone = names.back().name;
  fs::remove(music / gone);

  OpenRewriteJournal(W(journal));  // the next start
  std::vector<std::string> files, temps;
  for (const std::string& name : Names(music))
    (name.find(".zelvo-tmp.") != std::string::npos ? temps : files).push_back(name);
  std::vector<std::string> expected;
  for (const Named& n : names)
    if (n.name != gone) expected.push_back(n.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
  ASSERT_EQ(temps.size(), 1u);
  const std::string goneTemp = temps[0];
  EXPECT_NE(std::find(left.begin(), left.end(), goneTemp), left.end());
  // Its line names the gone file whole beside the cut temporary.
  std::string goneLine;
  AppendJsonEscapedUtf8(goneLine, (music / goneTemp).string());
  goneLine += '\t';
  AppendJsonEscapedUtf8(goneLine, (music / gone).string());
  EXPECT_EQ(ztest::ReadFile(journal), goneLine + "\n");
  OpenRewriteJournal(u"");
}

}  // namespace long_name_rewrite_test
