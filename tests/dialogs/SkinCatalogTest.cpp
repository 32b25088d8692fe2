// The skin catalogue: the document's rules, the three sources, the package download with its
// checks, and the package MD5. Web answers come from the loopback server.
#include "dialogs/SkinCatalog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/crypto/Hasher.h"
#include "platform/fs/FaultInjector.h"
#include "platform/sys/Clock.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/TreeSnapshot.h"
#include "support/ZipFixtures.h"

namespace skin_catalog_test {

namespace {

namespace fs = std::filesystem;
using ztest::HttpResponse;

// The parser looks for this format value. Doc puts the tag at the front of each document it
// builds, while the table cases with a missing, different or escaped tag spell their text out by
// hand.
constexpr char kTag[] = "\"format\": \"zelvo-skin-catalog/1\"";
constexpr char kSkinManifest[] = "{ \"format\": \"zelvo-skin/1\", \"title\": \"Ink\" }";

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }

// The argument is pasted in raw between the brackets, so a case may hold several objects, none, or
// text that closes the array early. Doc("], \"other\": {") gives a document whose skins array ends
// at once.
std::string Doc(const std::string& skins) {
  return std::string("{ ") + kTag + ", \"skins\": [" + skins + "] }";
}

// The bytes of a ZIP archive with these entries.
std::string ZipBytes(const std::vector<ztest::ZipFixtureEntry>& entries) {
  // The archive is read back into the returned string before t goes out of scope, so callers hold
  // bytes and not a path into the temporary folder.
  ztest::TempDir t;
  const fs::path zip = t / "a.zip";
  // EXPECT and not ASSERT, because a fatal assertion can stand only in a function that returns
  // void.
  EXPECT_TRUE(ztest::WriteZipFixture(zip.string(), entries));
  return ztest::ReadFile(zip);
}

// Different css text gives packages with different bytes, which is how the tests tell an old
// package from a new one, or one skin's package from another's.
std::string SkinZip(const std::string& css = "a { }") {
  return ZipBytes({{"skin.json", kSkinManifest}, {"theme.css", css}});
}

HttpResponse Body(std::string body, int status = 200) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TEST(SkinCatalogParse, DocumentRulesGiveTheseEntries) {
  // Exactly at the limit. The last table case uses it twice: with one more x the id is dropped,
  // and without it the id is kept.
  const std::string longId(SkinCatalog::kMaxIdBytes, 'x');
  struct Case {
    const char* name;
    std::string doc;
    bool ok;
    std::vector<SkinCatalogEntry> want;  // compared field by field when ok
  };
  // What an object with nothing but an id must become: all other fields at their defaults and the
  // address made from the base. The id goes into the address unencoded here, so expectations whose
  // id needs percent-encoding set downloadUrl themselves.
  const auto E = [](std::u16string id) {
    SkinCatalogEntry e;
    e.id = id;
    e.downloadUrl = u"https://cat.example/skins/" + id + u".zip";
    return e;
  };
  // The size does not fit in 32 bits, the MD5 is given in mixed case and expected in lower case,
  // and the address given in the entry replaces the default one.
  SkinCatalogEntry full = E(u"Ink");
  full.title = u"墨 \"Ink\"";
  full.version = u"1.2";
  full.author = u"A\\B";
  full.designShortEdge = 1440;
  full.engineMin = 2;
  full.sizeBytes = 123456789012ull;
  full.md5 = "abcdef0123456789abcdef0123456789";
  full.downloadUrl = u"http://other/ink.zip";
  // Stands for four objects in one case: a number out of range, a negative one or a quoted one
  // must leave the field at its default and must not drop the entry.
  SkinCatalogEntry defaults = E(u"D");
  SkinCatalogEntry md5Text = E(u"M");
  md5Text.md5 = "xyz-q";
  SkinCatalogEntry encoded = E(u"My Skin+1");
  encoded.downloadUrl = u"https://cat.example/skins/My%20Skin%2B1.zip";
  // Each entry is read within its own braces: missing fields take their defaults, never the
  // next entry's values.
  SkinCatalogEntry alpha = E(u"Alpha");
  alpha.title = u"Alpha";
  SkinCatalogEntry beta = E(u"Beta");
  beta.title = u"Beta";
  beta.sizeBytes = 5000000;
  beta.md5 = "0123456789abcdef0123456789abcdef";
  beta.downloadUrl = u"https://cat.example/beta-build.zip";
  // The title carries a closing brace, an opening one, a bracket and something that looks like an
  // id key. If the parser counted braces or looked for keys inside texts, the entry would end
  // early or get the id X.
  SkinCatalogEntry braces = E(u"B");
  braces.title = u"a}b{c] \"id\": \"X\"";
  braces.author = u"A";
  // 42 bytes that are no UTF-8 become 42 U+FFFD, 126 bytes as stored; 43 would take 129.
  const std::string badBytes42(42, '\xFF');
  // One U+FFFD is the three bytes EF BF BD in UTF-8, hence the 42 repeated groups in the expected
  // address.
  SkinCatalogEntry replacedId = E(std::u16string(42, u'\uFFFD'));
  replacedId.downloadUrl = u"https://cat.example/skins/";
  for (int i = 0; i < 42; ++i) replacedId.downloadUrl += u"%EF%BF%BD";
  replacedId.downloadUrl += u".zip";
  const Case cases[] = {
      {"empty list", Doc(""), true, {}},
      {"no format tag", R"({ "skins": [ { "id": "A" } ] })", false, {}},
      {"other format", R"({ "format": "zelvo-skin-catalog/2", "skins": [] })", false, {}},
      {"escaped tag", R"({"format":"zelvo-skin-catalog\/1","skins":[]})", true, {}},
      {"no skins key", std::string("{ ") + kTag + " }", false, {}},
      {"no array", std::string("{ ") + kTag + ", \"skins\": 3 }", false, {}},
      {"every field",
       Doc(R"({ "id": "Ink", "title": "墨 \"Ink\"", "version": "1.2", "author": "A\\B",
              "designShortEdge": 1440, "engineMin": 2, "sizeBytes": 123456789012,
              "md5": "ABCDEF0123456789abcdef0123456789", "downloadUrl": "http://other/ink.zip" })"),
       true,
       {full}},
      {"out-of-range and quoted numbers",
       Doc(R"({ "id": "D", "designShortEdge": 0, "engineMin": 0, "sizeBytes": "5" },
              { "id": "D", "designShortEdge": 40000, "engineMin": -1 },
              { "id": "D", "designShortEdge": -5 },
              { "id": "D", "designShortEdge": "1080" })"),
       true,
       {defaults, defaults, defaults, defaults}},
      {"md5 letters lowered, nothing checked",
       Doc(R"({ "id": "M", "md5": "XYZ-Q" })"),
       true,
       {md5Text}},
      {"download address percent-encoded", Doc(R"({ "id": "My Skin+1" })"), true, {encoded}},
      {"empty, numeric and id-less objects are left out",
       Doc(R"({ "id": "" }, { "id": 7 }, { "title": "none" }, { "id": "Later" })"),
       true,
       {E(u"Later")}},
      {"fields belong to their own entry",
       Doc(R"({ "title": "No id", "sizeBytes": 1, "md5": "11", "downloadUrl": "http://x/" },
              { "id": "Alpha", "title": "Alpha" },
              { "id": "Beta", "title": "Beta", "sizeBytes": 5000000,
                "md5": "0123456789ABCDEF0123456789abcdef",
                "downloadUrl": "https://cat.example/beta-build.zip" },
              { "title": "Trailing" })"),
       true,
       {alpha, beta}},
      {"braces, brackets and keys inside texts are text",
       Doc(R"({ "title": "a}b{c] \"id\": \"X\"", "id": "B", "author": "A" }, { "id": "C" })"),
       true,
       {braces, E(u"C")}},
      {"a key met twice keeps its first value",
       Doc(R"({ "id": "First", "id": "Second" })"),
       true,
       {E(u"First")}},
      {"a skins array that ends before an object",
       Doc(R"(], "other": { "id": "NotASkin" )"),
       true,
       {}},
      {"the id's limit counts the bytes stored after invalid UTF-8 is replaced",
       Doc(R"({ "id": ")" + badBytes42 + R"(" }, { "id": ")" + badBytes42 + "\xFF" + R"(" })"),
       true,
       {replacedId}},
      {"ids that would leave the skins folder are dropped",
       Doc(R"({ "id": "../evil" }, { "id": "a/b" }, { "id": "a\\b" }, { "id": ".." },
              { "id": "tab	x" }, { "id": ")" +
           longId + R"(x" }, { "id": ")" + longId + R"(" })"),
       true,
       {E(Utf8ToWide(longId))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SkinCatalog catalog("https://cat.example/");
    // Gives the list a known content first. After a failed parse it must still be there, and after
    // a good one it must be gone, so a parse that appended to the old list would fail the size
    // check.
    ASSERT_TRUE(catalog.Parse(Doc(R"({ "id": "Before" })")));
    EXPECT_EQ(catalog.Parse(c.doc), c.ok);
    if (!c.ok) {
      ASSERT_EQ(catalog.Entries().size(), 1u);  // a failed parse keeps the list
      EXPECT_EQ(catalog.Entries()[0].id, u"Before");
      continue;
    }
    // The sizes must match before the loop, since both lists are read by the same index.
    ASSERT_EQ(catalog.Entries().size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(catalog.Entries()[i], c.want[i]) << i;
  }
}

// A download-sized catalogue of empty objects, one skin at its end: read in one pass it lists
// that skin at once (a parse whose field searches run to the end of the document takes minutes).
TEST(SkinCatalogParse, ADownloadSizedCatalogueOfEmptyObjectsIsReadInOnePass) {
  // Filled with three-byte "{}," pieces until one more would not fit in front of the last entry,
  // so the document ends at most two bytes below the cap. With a cap of 2 MiB that is roughly
  // 699,000 empty objects.
  std::string doc = std::string("{ ") + kTag + ", \"skins\": [";
  const std::string last = R"({ "id": "Last" }] })";
  while (doc.size() + 3 + last.size() <= SkinCatalog::kMaxCatalogBytes) doc += "{},";
  doc += last;
  ASSERT_LE(doc.size(), SkinCatalog::kMaxCatalogBytes);
  // The catalogue, the text and the promise are shared with the detached thread, which holds its
  // own references. If the wait below gives up and the test returns, the thread still works on
  // live objects.
  auto catalog = std::make_shared<SkinCatalog>("https://cat.example/");
  auto text = std::make_shared<const std::string>(std::move(doc));
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> parsed = done->get_future();
  // A parse that never ends is left behind, so the failure is reported instead of hanging.
  std::thread([catalog, text, done] { done->set_value(catalog->Parse(*text)); }).detach();
  // The catalogue may be read here only after the future is ready: until then the other thread may
  // be writing to its list.
  ASSERT_EQ(parsed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_TRUE(parsed.get());
  ASSERT_EQ(catalog->Entries().size(), 1u);
  EXPECT_EQ(catalog->Entries()[0].id, u"Last");

  // A set cancel flag ends a parse with false and keeps the list.
  std::atomic<bool> cancel{true};
  // The flag is set before the call, on a document that has just parsed well, so the false can
  // come only from the flag.
  EXPECT_FALSE(catalog->Parse(*text, &cancel));
  ASSERT_EQ(catalog->Entries().size(), 1u);
}

TEST(SkinCatalogParse, EntriesLeftOutAreLoggedOnce) {
  ztest::TempDir dir;
  // Set before the log starts, so that the data folder already points into the temporary one.
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").c_str());
  ASSERT_TRUE(RuntimeLog::Instance().Start());
  SkinCatalog catalog("https://cat.example/");
  // One of the four objects is good. The empty one, the one with an unsafe id and the one without
  // an id are left out, which makes 3 of 4, and counting from 1 the first of them is entry 2.
  EXPECT_TRUE(catalog.Parse(Doc(R"({ "id": "A" }, {}, { "id": "../x" }, { "title": "t" })")));
  // Stopped before the file is read, so that no writing is still going on.
  RuntimeLog::Instance().Stop();
  ASSERT_EQ(catalog.Entries().size(), 1u);
  const std::string log = ztest::ReadFile(fs::path(WideToUtf8(RuntimeLog::Instance().LogPath())));
  const size_t at = log.find("SkinCatalog: 3 of 4 entries left out");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("the first is entry 2", at), std::string::npos) << log;
  // Searching from one past the start of the summary finds any later catalogue line, so one line
  // per dropped entry after it would fail here.
  EXPECT_EQ(log.find("SkinCatalog:", at + 1), std::string::npos) << log;
}

TEST(SkinCatalogParse, ScannersFollowTheirOwnRules) {
  // Holds values at the edges of what the scanners take: a plus sign, a number just past the
  // accepted range, a tab before a value and 2^64, which is one more than 64 bits can hold.
  const std::string doc =
      R"({"s": "a\nb\"c", "n": +12, "big": 32769, "t":	 7, "sizeBytes": 18446744073709551616})";
  EXPECT_EQ(SkinCatalog::JsonString(doc, 0, "s"), "anb\"c");  // escapes taken literally
  EXPECT_EQ(SkinCatalog::JsonString(doc, 0, "n"), "");        // not a string
  EXPECT_EQ(SkinCatalog::JsonString(doc, 0, "missing"), "");
  // From "n" on there is no key "s" left. "sizeBytes" starts with the same letter, but a key has
  // to match as a whole.
  EXPECT_EQ(SkinCatalog::JsonString(doc, doc.find("\"n\""), "s"), "");  // searched from pos on
  EXPECT_EQ(SkinCatalog::JsonInt(doc, 0, "n", 9), 12);
  // 32769 is out of range, so the caller's default 9 comes back; the value is not clamped.
  EXPECT_EQ(SkinCatalog::JsonInt(doc, 0, "big", 9), 9);
  EXPECT_EQ(SkinCatalog::JsonInt(doc, 0, "t", 9), 7);
  EXPECT_EQ(SkinCatalog::JsonSizeBytes(doc, 0), 0u);  // past 64 bits
  // 2^64 - 1 is the largest size that can be read; the document above, one higher, gives 0, the
  // same as a missing size.
  EXPECT_EQ(SkinCatalog::JsonSizeBytes(R"({"sizeBytes": 18446744073709551615})", 0),
            18446744073709551615ull);
  // An empty result means that there is no default address: here for a catalogue constructed
  // without arguments, and next for an empty id.
  const SkinCatalog none;
  EXPECT_EQ(none.DefaultDownloadUrl(u"x"), u"");
  EXPECT_EQ(SkinCatalog("https://c/").DefaultDownloadUrl(u""), u"");
  EXPECT_EQ(SkinCatalog("https://c/").DefaultDownloadUrl(u"皮肤"),
            u"https://c/skins/%E7%9A%AE%E8%82%A4.zip");
}

TEST(SkinCatalogFile, Md5ReadsTheWholeFileInBlocks) {
  ztest::TempDir t;
  // The pattern runs through all 256 byte values, zero and line-end bytes included, so a read that
  // treats the file as text or stops at a zero gives another digest.
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  ztest::WriteFile(t / "p.zip", data);
  std::vector<uint8_t> whole;
  // The reference is the digest of the same bytes taken in one call from memory.
  ASSERT_TRUE(zcrypto::Hasher::Instance().Digest(zcrypto::HashAlgorithm::Md5, data, whole));
  EXPECT_EQ(SkinCatalog::FileMd5Hex(W(t / "p.zip")), zcrypto::ToHex(whole));
  ztest::WriteFile(t / "empty", "");
  // The MD5 of no bytes at all. An empty file is a valid input and so differs from a file that
  // cannot be read, which gives an empty string, as does a folder.
  EXPECT_EQ(SkinCatalog::FileMd5Hex(W(t / "empty")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(SkinCatalog::FileMd5Hex(W(t / "missing")), "");
  EXPECT_EQ(SkinCatalog::FileMd5Hex(W(t.Path())), "");
}

// Gives each web test its own loopback server and temporary folder. The application data, with the
// cached catalogue, lies in appdata; the install target and an unrelated neighbour lie in root, so
// a Tree() taken before and after shows both a changed skin and a write that escaped the skins
// folder.
class SkinCatalogWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps requests to the loopback server from going through a proxy that the environment may
    // name.
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.Start());
    // Without this the cached catalogue would be read from and written to the real data folder,
    // and one test's cache could answer in another.
    data_ = std::make_unique<ztest::ScopedEnv>("LOCALAPPDATA", (tmp_ / "appdata").c_str());
    fs::create_directories(user_);
    fs::create_directories(outside_);
    ztest::WriteFile(outside_ / "keep.txt", "outside");
  }

  // Ends in a slash, because "catalog.json" and "skins/<id>.zip" are appended to it directly.
  std::string Base() const { return server_.Url("/cat/"); }
  fs::path CacheFile() const { return fs::path(WideToUtf8(SkinCatalog::CachePath())); }

  // The user skins folder and a folder beside it.
  std::map<std::string, std::string> Tree() const { return ztest::SnapshotTree(tmp_ / "root"); }

  ztest::LoopbackHttpServer server_;
  // Must stay above data_, user_ and outside_: the two paths are initialised from it, and since
  // members are destroyed in reverse order, the environment is restored before this folder object
  // goes.
  ztest::TempDir tmp_;
  std::unique_ptr<ztest::ScopedEnv> data_;
  fs::path user_ = tmp_ / "root" / "skins";
  fs::path outside_ = tmp_ / "root" / "outside";
};

TEST_F(SkinCatalogWeb, NetworkAnswerIsCachedByteForByte) {
  const std::string doc = Doc(R"({ "id": "Ink" })");
  server_.Serve("/cat/catalog.json", Body(doc));
  SkinCatalog catalog(Base());
  std::u16string error = u"x";
  bool fromNetwork = false;
  ASSERT_TRUE(catalog.Load(&error, nullptr, &fromNetwork));
  EXPECT_TRUE(fromNetwork);
  ASSERT_EQ(catalog.Entries().size(), 1u);
  EXPECT_EQ(ztest::ReadFile(CacheFile()), doc);
  ASSERT_EQ(server_.RequestInfos().size(), 1u);
  EXPECT_EQ(server_.RequestInfos()[0].Header("User-Agent"), "Zelvo SkinCatalog/1.0");

  // The server gone bad: the cached copy serves, not from the network.
  server_.Serve("/cat/catalog.json", Body("oops", 500));
  // A new object with an empty list, so its entries can come only from the file that the first
  // load wrote.
  SkinCatalog again(Base());
  ASSERT_TRUE(again.Load(&error, nullptr, &fromNetwork));
  EXPECT_FALSE(fromNetwork);
  EXPECT_EQ(again.Entries(), catalog.Entries());
}

TEST_F(SkinCatalogWeb, CapAllowsExactlyTwoMebibytes) {
  const std::string doc = Doc(R"({ "id": "Ink" })");
  struct Case {
    size_t size;
    bool fromNetwork;
  };
  for (const Case c : {Case{SkinCatalog::kMaxCatalogBytes, true},
                       Case{SkinCatalog::kMaxCatalogBytes + 1, false}}) {
    SCOPED_TRACE(c.size);
    std::error_code ec;
    // The first case leaves a cached copy with one entry. Left in place, it would answer for the
    // oversized document in the second case and hide the step to the shipped copy.
    fs::remove(CacheFile(), ec);
    // Trailing blanks bring the document to the exact size without changing its meaning, so size
    // is the only difference between the cases.
    server_.Serve("/cat/catalog.json", Body(doc + std::string(c.size - doc.size(), ' ')));
    SkinCatalog catalog(Base());
    // Starts as the opposite of the expected value, so Load has to set it for the check to pass.
    bool fromNetwork = !c.fromNetwork;
    std::u16string error;
    // Too large: the shipped copy (an empty list) answers instead.
    EXPECT_TRUE(catalog.Load(&error, nullptr, &fromNetwork));
    EXPECT_EQ(fromNetwork, c.fromNetwork);
    EXPECT_EQ(catalog.Entries().size(), c.fromNetwork ? 1u : 0u);
  }
}

TEST_F(SkinCatalogWeb, FallsBackToCacheThenShippedCopyThenFails) {
  // No network (the base is off) and no cache: the shipped copy beside the executable.
  ASSERT_TRUE(fs::is_regular_file(WideToUtf8(SkinCatalog::ShippedPath())));
  SkinCatalog offline("");
  bool fromNetwork = true;
  std::u16string error;
  EXPECT_TRUE(offline.Load(&error, nullptr, &fromNetwork));
  EXPECT_FALSE(fromNetwork);

  // An empty cache is skipped; a good one serves.
  server_.Serve("/cat/catalog.json", Body("", 404));
  ztest::WriteFile(CacheFile(), "");
  SkinCatalog down(Base());
  // Succeeds with an empty list: the 404 and the empty cache are both passed over, and the shipped
  // copy lists no skins.
  EXPECT_TRUE(down.Load(&error, nullptr, &fromNetwork));
  EXPECT_TRUE(down.Entries().empty());
  ztest::WriteFile(CacheFile(), Doc(R"({ "id": "Cached" })"));
  EXPECT_TRUE(down.Load(&error, nullptr, &fromNetwork));
  ASSERT_EQ(down.Entries().size(), 1u);
  EXPECT_EQ(down.Entries()[0].id, u"Cached");

  // Nothing anywhere: the localised failure, an empty list.
  ztest::WriteFile(CacheFile(), "garbage");
  const std::u16string exeDir = ExecutableDir();
  // Points at a folder that was not created, which takes the shipped copy away as the last source.
  SetExecutableDir(W(tmp_ / "no-exe"));
  const bool loaded = down.Load(&error, nullptr, &fromNetwork);
  // Put back before any check, because the setting lies outside this test's objects and would
  // otherwise reach later tests.
  SetExecutableDir(exeDir);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(error, Localize("dlg.skin_manager.catalog_fail"));
  // The entry "Cached" from the load before is gone. A failed Load empties the list, whereas a
  // failed Parse on its own keeps it.
  EXPECT_TRUE(down.Entries().empty());
}

TEST_F(SkinCatalogWeb, CancelEndsABlockedFetchAtOnceWithoutFallback) {
  // A good cached copy is at hand, so falling back after the cancel would show up as an entry.
  ztest::WriteFile(CacheFile(), Doc(R"({ "id": "Cached" })"));
  HttpResponse stall;
  stall.stall = true;
  server_.Serve("/cat/catalog.json", stall);
  SkinCatalog catalog(Base());
  SkinCatalog::CatalogLoadHandle handle;
  std::u16string error = u"x";
  auto pending = std::async(std::launch::async, [&] {
    bool fromNetwork = true;
    const bool ok = catalog.Load(&error, &handle, &fromNetwork);
    // Joins both results, so a single false from the future proves that the load failed and that
    // it reset fromNetwork.
    return ok || fromNetwork;
  });
  // Waits until the server holds the request, so that Cancel meets a fetch under way and not one
  // that has yet to start.
  ASSERT_TRUE(server_.WaitForStalls(1));
  handle.Cancel();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(pending.get());
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(catalog.Entries().empty());  // the cache was not read
  {
    // The token is shared between the loading thread and the cancelling one, so it is read under
    // the handle's mutex. Load must have cleared it on its way out, so that a later Cancel does
    // not reach a finished request.
    std::lock_guard<std::mutex> lock(handle.mutex);
    EXPECT_EQ(handle.token, nullptr);
  }

  // A handle cancelled before the load sends nothing.
  EXPECT_FALSE(catalog.Load(&error, &handle, nullptr));
  // Still the one request from the first load: a handle stays cancelled and cannot be used again
  // for a new load.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(SkinCatalogWeb, DownloadInstallsACheckedPackageAndReportsProgress) {
  const std::string zip = SkinZip();
  server_.Serve("/cat/skins/Ink.zip", Body(zip));
  SkinCatalog catalog(Base());
  std::string code = "untouched";
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  // The empty address selects the default one under the base. The expected size of 99 is wrong on
  // purpose: the reports must carry the package's real length as the total, from (0, size) at the
  // start to (size, size) at the end.
  ASSERT_TRUE(catalog.DownloadSkin(
      u"Ink", u"", W(user_), &code, nullptr,
      [&](uint64_t done, uint64_t total) { reports.emplace_back(done, total); }, 99));
  // Success leaves the code as it was, so callers must go by the return value and read the code
  // only after a failure.
  EXPECT_EQ(code, "untouched");
  EXPECT_EQ(ztest::ReadFile(user_ / "Ink.zip"), zip);
  EXPECT_FALSE(fs::exists(user_ / "Ink.zip.partial"));
  // Guards front() and back(), which need a list that is not empty, and asks for separate first
  // and last reports.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front(), std::make_pair(uint64_t{0}, uint64_t{zip.size()}));
  EXPECT_EQ(reports.back(), std::make_pair(uint64_t{zip.size()}, uint64_t{zip.size()}));

  // An update replaces it; a server without a length reports the expected size as the total.
  const std::string newer = SkinZip("b { }");
  HttpResponse chunked = Body(newer);
  server_.Route("/other/", [&](const ztest::HttpRequestInfo&) { return chunked; });
  // An explicit address takes the place of the default one, while the file name still comes from
  // the id. No progress callback is given, which is allowed.
  ASSERT_TRUE(catalog.DownloadSkin(u"Ink", Utf8ToWide(server_.Url("/other/ink")), W(user_), &code,
                                   nullptr, nullptr, 0));
  EXPECT_EQ(ztest::ReadFile(user_ / "Ink.zip"), newer);
}

// An entry without size, MD5 or address takes none of the next entry's: its download fetches its
// own package and installs it under its own id.
TEST_F(SkinCatalogWeb, AnEntryMissingFieldsDownloadsItsOwnPackage) {
  const std::string alphaZip = SkinZip("alpha { }");
  const std::string betaZip = SkinZip("beta { }");
  server_.Serve("/cat/skins/Alpha.zip", Body(alphaZip));
  server_.Serve("/cat/beta-build.zip", Body(betaZip));
  server_.Serve("/cat/catalog.json", Body(Doc(R"({ "id": "Alpha", "title": "Alpha" },
                            { "id": "Beta", "title": "Beta", "sizeBytes": 5000000,
                              "md5": "0123456789abcdef0123456789abcdef",
                              "downloadUrl": ")" +
                                              server_.Url("/cat/beta-build.zip") + R"(" })")));
  SkinCatalog catalog(Base());
  std::u16string error;
  ASSERT_TRUE(catalog.Load(&error, nullptr, nullptr));
  ASSERT_EQ(catalog.Entries().size(), 2u);
  // Size 0 and an empty MD5 mean "not stated". If Beta's values had leaked in, this download would
  // be sent to beta-build.zip or held against a size of 5000000.
  const SkinCatalogEntry alpha = catalog.Entries()[0];
  EXPECT_EQ(alpha.id, u"Alpha");
  EXPECT_EQ(alpha.sizeBytes, 0u);
  EXPECT_EQ(alpha.md5, "");
  std::string code;
  ASSERT_TRUE(catalog.DownloadSkin(alpha.id, alpha.downloadUrl, W(user_), &code, nullptr, nullptr,
                                   alpha.sizeBytes));
  EXPECT_EQ(ztest::ReadFile(user_ / "Alpha.zip"), alphaZip);
  EXPECT_FALSE(fs::exists(user_ / "Beta.zip"));
}

TEST_F(SkinCatalogWeb, BadPackagesEndWithTheirCodeAndTouchNothing) {
  // An installed package and an unpacked folder of the same skin give the snapshots something to
  // lose.
  ztest::WriteFile(user_ / "Ink.zip", SkinZip("old"));
  ztest::WriteFile(user_ / "Ink" / "skin.json", kSkinManifest);
  HttpResponse huge;  // announced 90 MiB, and the body never comes: refused on the length alone
  huge.endlessStream = true;
  huge.body = "x";
  huge.headers = {"Content-Length: " + std::to_string(90u << 20)};
  huge.stallAfterBytes = 0;
  server_.Serve("/cat/skins/Huge.zip", huge);
  const std::string good = SkinZip();
  // A ZIP archive keeps its central directory at the end, so half of the file has none and cannot
  // be opened as an archive.
  server_.Serve("/cat/skins/Truncated.zip", Body(good.substr(0, good.size() / 2)));
  // The manifest is valid in this package and the next, so the entry path that leads out of the
  // folder is the only reason to refuse them.
  server_.Serve("/cat/skins/Parent.zip",
                Body(ZipBytes({{"skin.json", kSkinManifest}, {"../x", "escape"}})));
  server_.Serve("/cat/skins/Absolute.zip",
                Body(ZipBytes({{"skin.json", kSkinManifest}, {"/tmp/x", "escape"}})));
  server_.Serve("/cat/skins/Plain.zip", Body(ZipBytes({{"readme.txt", "no skin"}})));
  server_.Serve("/cat/skins/Missing.zip", Body("gone", 404));
  // A good package waits at this address, so the refusal of "../evil" must come from the id and
  // not from a failed request.
  server_.Serve("/cat/skins/..%2Fevil.zip", Body(good));
  struct Case {
    const char16_t* id;
    const char16_t* url;  // empty: the default address
    const char* code;
  };
  const std::u16string evil = Utf8ToWide(server_.Url("/cat/skins/..%2Fevil.zip"));
  // An installed skin's update that holds no skin: the old package stays.
  const std::u16string plain = Utf8ToWide(server_.Url("/cat/skins/Plain.zip"));
  // The codes fall into two groups: "fail" for a refused id, address or length and for an HTTP
  // error, and "not_zip" for a package that arrived but is damaged, has unsafe paths or holds no
  // skin.
  const Case cases[] = {
      {u"../evil", evil.c_str(), "fail"}, {u"Huge", u"", "fail"},
      {u"Truncated", u"", "not_zip"},     {u"Parent", u"", "not_zip"},
      {u"Absolute", u"", "not_zip"},      {u"Plain", u"", "not_zip"},
      {u"Missing", u"", "fail"},          {u"Ink", u"ftp://127.0.0.1/x.zip", "fail"},
      {u"Ink", plain.c_str(), "not_zip"},
  };
  SkinCatalog catalog(Base());
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.id));
    // Taken anew for each case, so a leftover partial file or a stray write is reported under the
    // case that made it.
    const auto before = Tree();
    std::string code;
    EXPECT_FALSE(catalog.DownloadSkin(c.id, c.url, W(user_), &code, nullptr, nullptr, 0));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Tree(), before);
  }
  // The unsafe id was refused before any request.
  for (const std::string& path : server_.Requests())
    EXPECT_EQ(path.find("evil"), std::string::npos);
}

TEST_F(SkinCatalogWeb, StalledOrCancelledDownloadLeavesTheFolderAlone) {
  ztest::WriteFile(user_ / "Ink.zip", SkinZip("old"));
  HttpResponse stalled;
  // The server promises 5000 bytes, sends 100 and goes silent, so the client is left waiting in
  // the middle of the body.
  stalled.bodyBytes = 5000;
  stalled.stallAfterBytes = 100;
  server_.Serve("/cat/skins/Ink.zip", stalled);
  SkinCatalog catalog(Base());
  const auto before = Tree();

  // The receive time-out runs on the virtual clock.
  {
    zsys::VirtualClock clock;
    // The virtual clock is in force only within this block; the cancel part below runs without it.
    zsys::ScopedClock scoped(clock);
    std::string code;
    auto pending = std::async(std::launch::async, [&] {
      return catalog.DownloadSkin(u"Ink", u"", W(user_), &code, nullptr, nullptr, 0);
    });
    ASSERT_TRUE(server_.WaitForStalls(1));
    int64_t movedMs = 0;
    // Each round waits 150 ms of real time for the download to react, then moves the virtual clock
    // on by a minute. With a time-out of 120000 ms, for example, at least two rounds are needed
    // and the twentieth would fail the test.
    while (pending.wait_for(std::chrono::milliseconds(150)) != std::future_status::ready) {
      clock.AdvanceMs(60000);
      movedMs += 60000;
      ASSERT_LT(movedMs, 10 * SkinCatalog::kPackageTimeouts.receiveMs);
    }
    EXPECT_FALSE(pending.get());
    // The download must not give up before the full receive time-out has passed on the virtual
    // clock.
    EXPECT_GE(movedMs, SkinCatalog::kPackageTimeouts.receiveMs);
    EXPECT_EQ(code, "fail");
    EXPECT_EQ(Tree(), before);
  }

  // The job's cancel flag ends a blocked read: no code, nothing changed.
  std::atomic<bool> cancel{false};
  std::string code = "x";
  auto pending = std::async(std::launch::async, [&] {
    return catalog.DownloadSkin(u"Ink", u"", W(user_), &code, &cancel, nullptr, 0);
  });
  // The count goes on from the first download, so the second stall is the one that belongs to this
  // request.
  ASSERT_TRUE(server_.WaitForStalls(2));
  cancel = true;
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(pending.get());
  // The "x" has been cleared: a false with an empty code means cancelled, which callers can tell
  // from "fail".
  EXPECT_EQ(code, "");
  EXPECT_EQ(Tree(), before);
}

TEST_F(SkinCatalogWeb, FailedRenameKeepsTheInstalledPackage) {
  const std::string old = SkinZip("old");
  ztest::WriteFile(user_ / "Ink.zip", old);
  server_.Serve("/cat/skins/Ink.zip", Body(SkinZip("new")));
  SkinCatalog catalog(Base());
  // Makes renames fail with EIO for as long as it is in scope and lets other file operations
  // through. The new package is thus fetched and checked, and the install breaks at its last step,
  // the move from the partial file to the final name.
  zfs::ScopedFaultInjector fault(
      [](zfs::FsOp op, std::u16string_view) { return op == zfs::FsOp::Rename ? EIO : 0; });
  std::string code;
  EXPECT_FALSE(catalog.DownloadSkin(u"Ink", u"", W(user_), &code, nullptr, nullptr, 0));
  EXPECT_EQ(code, "fail");
  EXPECT_EQ(ztest::ReadFile(user_ / "Ink.zip"), old);
  // The partial file is removed after the failure too, so no half-finished install is left beside
  // the old package.
  EXPECT_FALSE(fs::exists(user_ / "Ink.zip.partial"));
}

}  // namespace

}  // namespace skin_catalog_test
