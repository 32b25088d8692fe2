/*
 * Exercises the rules a stored session goes through between disk and player: normalising category
 * markers, view modes and path hashes, storing a reordered queue as indices into its category, and
 * repairing values that make no sense. The queue tests hash a base list, encode a queue against
 * those hashes, then replay the result over a list of paths, which succeeds only while that list
 * matches the encoded signature. The file tests write text into a fresh temporary directory and
 * load it through a SessionStore, watching both the state and the copy kept aside. The tests share
 * no state and can run in any order.
 */
#include "app/session/SessionVocabulary.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>

#include "foundation/JsonScan.h"
#include "foundation/SessionState.h"
#include "media/SessionStore.h"
#include "foundation/Text.h"
#include "support/TempDir.h"

namespace session_vocabulary_test {

namespace {

using Paths = std::vector<std::u16string>;

// The number makes each path distinct, so a path's position in the list is also its only possible
// index when a queue is encoded against it.
Paths Numbered(int n) {
  Paths paths;
  for (int i = 0; i < n; ++i) paths.push_back(u"/lib/t" + Utf8ToWide(std::to_string(i)) + u".flac");
  return paths;
}

TEST(SessionVocabulary, MarkersViewModesAndHashes) {
  // The second marker is a single control character, the third the five plain characters u0001.
  // Both mean the empty category, as the spelled-out one does.
  for (const char* marker : {"__empty__", "\x01", "u0001"}) {
    EXPECT_TRUE(IsEmptyCategoryMarker(marker));
    EXPECT_EQ(CategoryKeyToWide(marker), u"");
  }
  EXPECT_FALSE(IsEmptyCategoryMarker("Rock"));

  // Pairs of input and expected mode. 12 folds into 1, while 10 gives 0 although its neighbours 9
  // and 11 are kept, so a plain range check would not be enough.
  const int32_t modes[][2] = {{1, 1}, {12, 1}, {2, 2}, {9, 9}, {11, 11}, {14, 14},
                              {0, 0}, {10, 0}, {-3, 0}, {15, 0}};
  for (const auto& m : modes) EXPECT_EQ(NormalizeLibraryViewMode(m[0]), m[1]) << m[0];
  EXPECT_EQ(LibraryDimensionOfViewMode(13), 7);
  EXPECT_EQ(LibraryDimensionOfViewMode(1), 0);

  // The hash follows the one path rule: letter case and a backslash tell two files apart.
  EXPECT_EQ(HashPathKey(u"/Music/A.flac"), HashPathKey(u"/Music/A.flac"));
  EXPECT_NE(HashPathKey(u"/Music/A.flac"), HashPathKey(u"/Music/a.flac"));
  EXPECT_NE(HashPathKey(u"/Music/AC\\DC.flac"), HashPathKey(u"/Music/AC/DC.flac"));
  EXPECT_NE(HashPathKey(u"/Ä"), HashPathKey(u"/ä"));
  EXPECT_NE(HashPathKey(u"/a"), HashPathKey(u"/b"));
  // Pins the fingerprint to a literal. Signatures are stored with queue orders, so a changed
  // result would make orders saved earlier fail to match their category.
  EXPECT_EQ(FingerprintPathHashes({0}), "e604813a2490280c");
}

TEST(SessionVocabulary, QueueOrderEncodesAgainstItsCategoryAndReplays) {
  const Paths base = Numbered(5000);
  const std::vector<uint64_t> baseHashes = HashPathKeys(base);
  EXPECT_TRUE(EncodeQueueOrder(base, baseHashes).order.empty());  // unchanged: nothing stored

  Paths moved = base;
  std::swap(moved[0], moved[4999]);
  // Entry i of the order is the base index of the path at queue position i. After the swap the
  // queue starts with the base's last path, so the first entry is 4999.
  QueueOrderEncoding enc = EncodeQueueOrder(moved, baseHashes);
  EXPECT_EQ(enc.order.size(), 5000u);
  EXPECT_TRUE(enc.extras.empty());
  EXPECT_EQ(enc.order.front(), 4999);
  Paths replayed;
  ASSERT_TRUE(ReplayQueueOrder(base, enc, &replayed));
  EXPECT_EQ(replayed, moved);

  Paths added = base;
  // A path the base does not hold cannot be an index. It travels in extras as text, and the order
  // refers to it with a negative entry, -1 for the first.
  added.push_back(u"/elsewhere/x.flac");
  enc = EncodeQueueOrder(added, baseHashes);
  EXPECT_EQ(enc.extras, Paths{u"/elsewhere/x.flac"});
  EXPECT_EQ(enc.order.back(), -1);

  // Duplicates in the base map to their first position.
  enc = EncodeQueueOrder(std::vector<std::u16string>{u"/a", u"/a"},
                         HashPathKeys(std::vector<std::u16string>{u"/a", u"/b", u"/a"}));
  // Both entries become 0 although the base holds /a at 0 and 2. Either position replays to the
  // same path, so nothing is lost.
  EXPECT_EQ(enc.order, (std::vector<int32_t>{0, 0}));

  // A category that changed meanwhile keeps its own order.
  Paths grown = base;
  // The order's indices would all still fit the longer list, so the refusal has to come from
  // comparing the base itself, not from a range check.
  grown.push_back(u"/lib/new.flac");
  EXPECT_FALSE(ReplayQueueOrder(grown, EncodeQueueOrder(moved, baseHashes), &replayed));

  // An order a session stored before, signed by the hash that folded letter case and took '/'
  // for '\', still replays against the same paths.
  const Paths named = {u"/Lib/B.flac", u"/Lib/a.flac"};
  // Filled in by hand because EncodeQueueOrder signs with the hashes it is given, and HashPathKey
  // no longer folds case.
  QueueOrderEncoding earlier;
  earlier.order = {1, 0};
  earlier.baseSize = 2;
  const auto foldedHash = [](std::u16string_view path) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char16_t unit : path) {
      if (unit == u'/') unit = u'\\';
      // Only ASCII letters fold, so /Lib/B.flac is hashed as \lib\b.flac. The cast is needed
      // because the addition promotes to int.
      if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 32);
      // Unsigned arithmetic wraps modulo 2^64, in the squared constant as well. Any change to this
      // step gives another signature, and the replay below would be refused.
      h = (h ^ unit) * (0x100000001b3ull * 0x100000001b3ull);
    }
    return h;
  };
  earlier.baseSignature = FingerprintPathHashes({foldedHash(named[0]), foldedHash(named[1])});
  ASSERT_TRUE(ReplayQueueOrder(named, earlier, &replayed));
  EXPECT_EQ(replayed, (Paths{u"/Lib/a.flac", u"/Lib/B.flac"}));
  // Same size and valid indices, but the second path differs in more than case, so the signature
  // alone turns it down.
  EXPECT_FALSE(ReplayQueueOrder({u"/Lib/B.flac", u"/Lib/c.flac"}, earlier, &replayed));
}

TEST(SessionVocabulary, DamagedRecordsAreCheckedAgainstWhatTheyClaim) {
  struct Case {
    const char* name;
    void (*damage)(SessionState&);
    bool (*check)(const SessionState&);
  };
  // Each entry breaks one thing and checks one repair. In the last, dropping the middle item moves
  // index 2 to 1, so it still names /b.flac.
  const Case cases[] = {
      {"index past the list", [](SessionState& s) { s.index = 9; },
       [](const SessionState& s) { return s.index == 0; }},
      {"position NaN", [](SessionState& s) { s.position = std::nan(""); },
       [](const SessionState& s) { return s.position == 0; }},
      {"position negative", [](SessionState& s) { s.position = -5; },
       [](const SessionState& s) { return s.position == 0; }},
      {"INT_MAX rectangle",
       [](SessionState& s) {
         // Set here so that a cleared flag afterwards can only mean the rectangle was dropped.
         s.hasWindow = true;
         s.windowRight = INT_MAX;
         s.windowBottom = 100;
       },
       [](const SessionState& s) { return !s.hasWindow; }},
      {"order entries out of range",
       [](SessionState& s) {
         // Entry 0 is valid for a base of 3, yet the whole order goes: keeping part of it would
         // silently lose queue entries.
         s.libraryQueueBaseSize = 3;
         s.libraryQueueOrder = {0, 99999, -99999};
       },
       [](const SessionState& s) { return s.libraryQueueOrder.empty(); }},
      {"a location of another kind",
       [](SessionState& s) { s.items = {u"/a.flac", u"javascript:x", u"/b.flac"}; s.index = 2; },
       [](const SessionState& s) { return s.items.size() == 2 && s.index == 1; }},
  };
  for (const Case& c : cases) {
    SessionState s;
    s.items = {u"/a.flac", u"/b.flac", u"/c.flac"};
    s.index = 1;
    c.damage(s);
    // The return value counts repairs, so it must be above zero here and exactly 0 for the sound
    // record below.
    EXPECT_GT(SanitizeRestoredSession(s), 0) << c.name;
    EXPECT_TRUE(c.check(s)) << c.name;
  }
  SessionState good;
  good.items = {u"/a.flac", u"zip-audio:///x.zip/1.flac", u"cd-audio://E/1",
                u"http://radio.example/live"};
  good.index = 3;
  good.position = 12.5;
  EXPECT_EQ(SanitizeRestoredSession(good), 0);
  EXPECT_EQ(good.items.size(), 4u);

  // A position past the length restarts at 0. A length of 0 sets no limit, so 10 stays 10.
  EXPECT_EQ(CheckedStartPosition(30, 20), 0);
  EXPECT_EQ(CheckedStartPosition(10, 20), 10);
  EXPECT_EQ(CheckedStartPosition(10, 0), 10);
}

TEST(SessionVocabulary, DamagedFilesAreKeptAsideAndWhatIsValidStillLoads) {
  struct Case {
    const char* name;
    std::string text;
    bool keptAside;
    bool loaded;
  };
  // Only text that is not one well-formed object is kept aside. The last case is valid JSON with
  // bad values, so it is repaired in memory and its file left alone. Loading reports true even for
  // garbage.
  const Case cases[] = {
      {"well formed", R"({"version": 1, "items": ["/a.flac"], "index": 0})", false, true},
      {"byte-order mark", "\xEF\xBB\xBF" R"({"version": 1, "items": ["/a.flac"], "index": 0})",
       false, true},
      {"truncated", R"({"version": 1, "items": ["/a.flac"], "index": 0, "posi)", true, true},
      {"top-level array", R"([{"version": 1}])", true, true},
      {"not JSON", "garbage", true, true},
      {"index 9 of 3, position NaN",
       R"({"version": 1, "items": ["/a", "/b", "/c"], "index": 9, "position": "NaN"})", false,
       true},
  };
  for (const Case& c : cases) {
    ztest::TempDir dir;
    const std::filesystem::path file = dir.Path() / "session.json";
    ztest::WriteFile(file, c.text);
    SessionStore store(Utf8ToWide(file.string()));
    SessionState state;
    bool kept = false;
    EXPECT_EQ(LoadCheckedSession(store, &state, &kept), c.loaded) << c.name;
    EXPECT_EQ(kept, c.keptAside) << c.name;
    EXPECT_EQ(std::filesystem::exists(dir.Path() / "session.json.bad"), c.keptAside) << c.name;
    if (c.keptAside) {
      EXPECT_EQ(ztest::ReadFile(dir.Path() / "session.json.bad"), c.text);
    }
    // The cast keeps the comparison signed. With an empty list the index must be negative, and an
    // unsigned comparison would turn -1 into a huge number and fail.
    EXPECT_TRUE(state.index < static_cast<int32_t>(state.items.size())) << c.name;
    EXPECT_TRUE(std::isfinite(state.position) && state.position >= 0) << c.name;
  }
}

// The start-up reads the file once for the skin's choice and hands that read to the restore:
// taken while the file is the one read, read again once it was replaced.
TEST(SessionVocabulary, AnEarlierReadServesOnlyWhileTheFileIsUnchanged) {
  struct Case {
    const char* name;
    std::string text;
    bool replaced;
    std::u16string item;  // the first entry loaded
    bool keptAside;
  };
  // No case expects /a.flac, so seeing it would mean the file was read again although it had not
  // changed.
  const std::string listA = R"({"version": 1, "items": ["/a.flac"], "index": 0})";
  const Case cases[] = {
      {"unchanged", listA, false, u"/from-the-read.flac", false},
      {"replaced", listA, true, u"/b.flac", false},
      {"damaged, unchanged", "garbage", false, u"/from-the-read.flac", true},
  };
  for (const Case& c : cases) {
    ztest::TempDir dir;
    const std::filesystem::path file = dir.Path() / "session.json";
    ztest::WriteFile(file, c.text);
    SessionStore first(Utf8ToWide(file.string()));
    // The damaged case relies on loaded being true even for garbage; otherwise the marker path
    // would not be planted and the expected item would not appear.
    SessionFileRead read = ReadSessionFile(first);
    // What the restore gets shows whether the read or the file served it.
    if (read.loaded) read.state.items = {u"/from-the-read.flac"};
    if (c.replaced) {
      // Written under another name and renamed over the old one, so session.json becomes a
      // different file in one step instead of being edited in place.
      ztest::WriteFile(dir.Path() / "next", R"({"version": 1, "items": ["/b.flac", "/c.flac"]})");
      std::filesystem::rename(dir.Path() / "next", file);
    }
    SessionStore store(Utf8ToWide(file.string()));
    SessionState state;
    bool kept = false;
    EXPECT_TRUE(LoadCheckedSession(store, &state, &kept, &read)) << c.name;
    // The empty check comes first because front() on an empty vector is undefined.
    EXPECT_EQ(state.items.empty() ? u"" : state.items.front(), c.item) << c.name;
    EXPECT_EQ(kept, c.keptAside) << c.name;
    EXPECT_EQ(std::filesystem::exists(dir.Path() / "session.json.bad"), c.keptAside) << c.name;
  }
}

TEST(SessionVocabulary, OnlyOneWellFormedObjectPasses) {
  for (const char* good : {"{}", " { \"a\" : [1, -2.5e3, true, null, {\"b\": \"\\u00e4\"}] } "}) {
    EXPECT_TRUE(JsonIsWellFormedObject(good)) << good;
  }
  for (const char* bad : {"", "[]", "{", "{\"a\":}", "{\"a\":1,}", "{} {}", "{\"a\":01x}",
                          "{\"a\":\"\\q\"}"}) {
    EXPECT_FALSE(JsonIsWellFormedObject(bad)) << bad;
  }
  // Deep nesting has to end in a plain false, not in exhausted stack space.
  EXPECT_FALSE(JsonIsWellFormedObject(std::string(1000, '[')));
}

}  // namespace

}  // namespace session_vocabulary_test
