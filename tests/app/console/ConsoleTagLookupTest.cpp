/*
 * Runs the tag lookup command against a loopback HTTP server and checks its return code and the
 * exact text it writes to a temporary file. A search with a match gives 0 and a numbered line, one
 * without gives 1 and a plain message. Drain reads back and closes the output file, so the second
 * run needs a new one.
 */
#include "app/console/ConsoleTagLookup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "support/LoopbackHttpServer.h"

namespace console_tag_lookup_test {

namespace {

std::string Drain(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

TEST(ConsoleTagLookup, PrintsNumberedCandidatesOrNone) {
  // Keeps a proxy set in the environment from taking the requests meant for the loopback server.
  setenv("no_proxy", "127.0.0.1", 1);
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  server.Route("/search", [](const ztest::HttpRequestInfo& info) {
    ztest::HttpResponse r;
    // The artist must come before the title in the query, or the first run gets no candidate.
    r.body = info.query.rfind("term=Band+Song", 0) == 0
                 ? R"({"results": [{"trackName": "Song", "artistName": "Band",)"
                   R"( "collectionName": "Album", "releaseDate": "2001-01-01T00:00:00Z"}]})"
                 : R"({"results": []})";
    return r;
  });
  TagLookupConfig config;
  config.musicStoreBase = server.Url("");
  ThreadPool::Options options;
  options.hardwareThreads = 4;
  options.logSink = [](const std::string&) {};
  ThreadPool pool(options);
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(RunTagLookupCommand(config, "Song", "Band", &pool, out), 0);
  EXPECT_EQ(Drain(out), " 1  Band \xE2\x80\x94 Song \xC2\xB7 Album (2001)  [iTunes]\n");
  out = std::tmpfile();
  SetUiLanguage("en-US");
  EXPECT_EQ(RunTagLookupCommand(config, "Nothing", "", &pool, out), 1);
  EXPECT_EQ(Drain(out), "No candidates\n");
}

}  // namespace

}  // namespace console_tag_lookup_test
