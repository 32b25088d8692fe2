/*
 * Runs the console's CD lookup on a simulated disc in drive E, with a loopback server answering in
 * place of the metadata service. The first test fetches an album once and then expects the same
 * answer from the cache folder in each language, online and offline. The second covers an empty
 * drive and a disc without titles. The interface language and the cached table of contents outlive
 * a single call, so the tests set the language before each run and drop the cached table whenever
 * the disc may have changed.
 */
#include "app/console/ConsoleCdLookup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "media/CdRom.h"
#include "support/CdImageFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace {

// Reads the stream from its start and closes it, so a stream can be drained once and must not be
// used afterwards. Calls that ignore the result are there to close the file.
std::string Drain(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// The release has two tracks, like the simulated disc. The artist stands only at release level,
// yet the printed track line is expected to carry it.
constexpr char kReply[] =
    R"({"releases": [{"id": "rel-9", "title": "Image Album", "status": "Official",)"
    R"( "date": "1999", "artist-credit": [{"name": "Image Band"}], "media": [{"track-count": 2,)"
    R"( "tracks": [{"number": "1", "title": "First"}, {"number": "2", "title": "Second"}]}]}]})";

TEST(ConsoleCdLookup, PrintsTheAlbumAndReadsItBackOffline) {
  setenv("no_proxy", "127.0.0.1", 1);
  ztest::ScopedImageDrives drives;
  drives.Drives().Insert(u'E', ztest::MakeAudioCd({15000, 20000}));
  // Forgets a table of contents read earlier in this process, which could otherwise stand in for
  // the disc just inserted.
  CdRom::DropTocCache();
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  server.Route("/ws/2/discid/", [](const ztest::HttpRequestInfo&) {
    ztest::HttpResponse r;
    r.body = kReply;
    return r;
  });
  ztest::TempDir tmp;
  CdMetadataConfig config;
  config.musicBrainzBase = server.Url("");
  config.cacheFolder = Utf8ToWide((tmp / "cd-meta").string());
  ThreadPool::Options options;
  options.hardwareThreads = 4;
  options.logSink = [](const std::string&) {};
  ThreadPool pool(options);
  // The labels are in the interface language, their values in one column.
  struct Case {
    const char* language;
    std::string toc, album;
  };
  // The table of contents gives first track, last track, lead-out and track starts, counted with
  // the 150 lead-in sectors. Lengths of 15000 and 20000 give starts at 0+150=150 and
  // 15000+150=15150, and a lead-out at 35000+150=35150. The French values start further right
  // because the column is not the same width in every language.
  const Case cases[] = {
      {"en-US", "Table of contents    1+2+35150+150+15150\n",
       "Album                Image Album\nArtist               Image Band\n"
       "Year                 1999\nRelease ID           rel-9\n"},
      {"de-DE", "Inhaltsverzeichnis   1+2+35150+150+15150\n",
       "Album                Image Album\nInterpret            Image Band\n"
       "Jahr                 1999\nRelease-ID           rel-9\n"},
      {"fr-FR", "Table des matières                 1+2+35150+150+15150\n",
       "Album                              Image Album\nArtiste                            Image "
       "Band\n"
       "Année                              1999\nIdentifiant de parution            rel-9\n"},
  };
  // The online pass must come first, as it fills the cache that the offline pass reads.
  for (const bool offline : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.language) + (offline ? " offline" : ""));
      SetUiLanguage(c.language);
      std::FILE* out = std::tmpfile();
      std::FILE* err = std::tmpfile();
      // The drive letter is given in lower case here and in upper case below; both mean drive E.
      EXPECT_EQ(RunCdLookupCommand(config, "e", offline, &pool, out, err), 0);
      const std::string text = Drain(out);
      Drain(err);
      EXPECT_NE(text.find(c.toc), std::string::npos) << text;
      EXPECT_NE(text.find(c.album + "01  First \xE2\x80\x94 Image Band\n"), std::string::npos)
          << text;
    }
  }
  SetUiLanguage("zh-CN");
  // Six runs made one request: the first fetched the album and the other five, two of them online,
  // used the cache.
  EXPECT_EQ(server.RequestInfos().size(), 1u);

  // Without the cache and offline, nothing is found.
  std::filesystem::remove_all(tmp / "cd-meta");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(RunCdLookupCommand(config, "E", true, &pool, out, err), 1);
  EXPECT_NE(Drain(out).find(LocalizeUtf8("console.cd_not_found") + "\n"), std::string::npos);
  Drain(err);
}

// With no audio disc in any drive, or no titles for the disc, the console says so in the
// interface language.
TEST(ConsoleCdLookup, NoDiscAndNoTitlesAreToldInTheInterfaceLanguage) {
  ztest::ScopedImageDrives drives;
  CdRom::DropTocCache();
  ThreadPool::Options options;
  options.hardwareThreads = 2;
  options.logSink = [](const std::string&) {};
  ThreadPool pool(options);
  ztest::TempDir tmp;
  CdMetadataConfig offline;
  offline.cacheFolder = Utf8ToWide((tmp / "cd-meta").string());
  struct Case {
    const char* language;
    std::string noDisc, noTitles;
  };
  const Case cases[] = {
      {"en-US", "zelvo: There is no audio disc in any drive\n",
       "No titles were found for this disc\n"},
      {"de-DE", "zelvo: In keinem Laufwerk liegt eine Audio-CD\n",
       "Für diese CD wurden keine Titel gefunden\n"},
      {"fr-FR", "zelvo: Aucun lecteur ne contient de disque audio\n",
       "Aucun titre n’a été trouvé pour ce disque\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetUiLanguage(c.language);
    // From the second language on, this takes out the disc that the previous round inserted.
    drives.Drives().Eject(u'E');
    CdRom::DropTocCache();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // An empty drive name leaves the choice of drive to the command. The complaint goes to stderr,
    // while the missing titles below are told on stdout.
    EXPECT_EQ(RunCdLookupCommand(CdMetadataConfig{}, "", true, &pool, out, err), 1);
    Drain(out);
    EXPECT_EQ(Drain(err), c.noDisc);

    drives.Drives().Insert(u'E', ztest::MakeAudioCd({15000, 20000}));
    CdRom::DropTocCache();
    out = std::tmpfile();
    err = std::tmpfile();
    EXPECT_EQ(RunCdLookupCommand(offline, "E", true, &pool, out, err), 1);
    const std::string text = Drain(out);
    Drain(err);
    // Other output may come before the message, so only the end is compared.
    EXPECT_TRUE(text.ends_with(c.noTitles)) << text;
    // Guards against an untranslated English text appearing next to the localized one.
    EXPECT_EQ(text.find("not found"), std::string::npos) << text;
  }
  SetUiLanguage("zh-CN");
}

}  // namespace
