/*
 * Drives the store search command against a loopback HTTP server and checks its output, error
 * line, exit status and saved picture. Run gives each call fresh temporary streams and keeps their
 * text in out_ and err_, so a result must be checked before the next call replaces it.
 */
#include "app/console/ConsoleStoreSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Localization.h"
#include "platform/image/ImageDecoder.h"
#include "support/ImageFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace console_store_search_test {

namespace {

// What a command wrote to a temporary stream.
std::string Drain(std::FILE* f) {
  // The command has just written to this stream, so reading starts with a rewind. The stream is
  // closed here and must not be used by the caller afterwards.
  std::rewind(f);
  std::string text;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

class ConsoleStoreSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps requests to the loopback server from going through a proxy set in the environment.
    setenv("no_proxy", "127.0.0.1", 1);
    SetUiLanguage("en-US");
    ASSERT_TRUE(server_.Start());
    base_ = server_.Url("");
  }
  int Run(const std::string& base, const std::string& term, const std::string& outPath) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = RunStoreSearchCommand(base, term, outPath, out, err);
    out_ = Drain(out);
    err_ = Drain(err);
    return status;
  }
  ztest::LoopbackHttpServer server_;
  std::string base_;
  std::string out_;
  std::string err_;
};

TEST_F(ConsoleStoreSearchTest, PrintsAddressesAndWritesTheFirstPicture) {
  ztest::HttpResponse reply;
  // The first result points at a picture the server is not given, so the saved one has to come
  // from the second. Both addresses are still printed, with 100x100 changed to 600x600.
  reply.body = "{\"results\": [{\"artworkUrl100\": \"" + base_ +
               "/gone/100x100bb.jpg\"}, {\"artworkUrl100\": \"" + base_ + "/ok/100x100bb.png\"}]}";
  // The space in "blue night" must arrive as a plus sign for this path to match.
  server_.Serve("/search?term=blue+night&media=music&entity=album&limit=20", reply);
  ztest::HttpResponse picture;
  // The 60x40 size differs from the 600x600 in the address, so the printed size must come from the
  // picture itself.
  picture.body = ztest::EncodePng(ztest::MakePhotograph(60, 40, 2), ztest::PngVariant::Rgb8);
  server_.Serve("/ok/600x600bb.png", picture);
  ztest::TempDir tmp;
  const std::string outPath = (tmp / "cover.png").string();
  ASSERT_EQ(Run(base_, "blue night", outPath), 0) << err_;
  EXPECT_EQ(out_, base_ + "/gone/600x600bb.jpg\n" + base_ + "/ok/600x600bb.png\npicture 60x40\n");
  const std::string written = ztest::ReadFile(tmp / "cover.png");
  zimage::DecodedImage back;
  // Decoding the saved file shows that a whole image was written, not merely that a file exists.
  ASSERT_EQ(
      zimage::DecodeImage(reinterpret_cast<const uint8_t*>(written.data()), written.size(), back),
      zimage::ImageStatus::Ok);
  EXPECT_EQ(back.width, 60);
}

TEST_F(ConsoleStoreSearchTest, FailedSearchPrintsOneLineAndExitsOne) {
  ztest::HttpResponse busy;
  busy.status = 503;
  server_.Serve("/search?term=x&media=music&entity=album&limit=20", busy);
  EXPECT_EQ(Run(base_, "x", ""), 1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, "zelvo: The music store search failed: HTTP 503\n");
  // A refused connection names the network error.
  EXPECT_EQ(Run("http://127.0.0.1:1", "x", ""), 1);
  // Finding the text at position 0 means the line starts with it; the wording of the network error
  // after it is left open.
  EXPECT_EQ(err_.find("zelvo: The music store search failed: "), 0u);
  // Said in the language of the run.
  SetUiLanguage("de-DE");
  // An empty base address is reported as the store being turned off.
  EXPECT_EQ(Run("", "x", ""), 1);
  EXPECT_EQ(
      err_,
      "zelvo: Die Suche im Musikladen ist fehlgeschlagen: der Musikladen ist ausgeschaltet\n");
  // Puts the shared language back for later tests; err_ already holds the German line, so the
  // count below still applies to it.
  SetUiLanguage("en-US");
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1);
}

}  // namespace

}  // namespace console_store_search_test
