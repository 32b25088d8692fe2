// The web services' hot paths, each beside its baseline in the same run: a 1 MiB body from the
// loopback server through the HTTP client against a bare libcurl easy transfer; a 3000 x 3000 JPEG
// cover decoded at longest side 1024 against the plain full-size decode of the same bytes;
// ServiceJson::GetObjectArray over a 2 MiB reply against a bare string_view::find walk from quote
// to quote (the least any reading of every string must do); MbParseDiscReply of a 2 MiB reply of
// 25 releases against one GetObjectArray walk of it; and a cache-hit CD lookup from Request to the
// ready message against reading the cache file alone (the lookup's log lines go to dop-diag.log,
// which flushes each line to disk).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "BenchDataFolder.h"
#include "foundation/AppDataDir.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "platform/fs/FileSystem.h"
#include "platform/image/ImageDecoder.h"
#include "platform/net/HttpClient.h"
#include "services/CdMetadataService.h"
#include "services/CoverImage.h"
#include "services/MusicBrainzDisc.h"
#include "services/ServiceJson.h"
#include "support/ImageFixtures.h"
#include "support/LoopbackHttpServer.h"

namespace {

// Measures service code and its baselines on identical input, so that a pair's times can be
// divided by each other. The inputs (server, JPEG, JSON texts, cache folder) are function-local
// statics, built at first use and then shared by the benchmarks that need them, so one run alone
// through a filter still finds its input. Each benchmark fetches its input before its timing loop,
// which keeps the building out of the measured time. Failures inside a loop go to SkipWithError,
// while a fixture that can't be set up aborts the process.
constexpr size_t kBodyBytes = 1 << 20;
constexpr int32_t kCoverSide = 3000;
constexpr int32_t kCoverLimit = 1024;
constexpr size_t kReplyBytes = 2 << 20;

ztest::LoopbackHttpServer& Server() {
  // The server is allocated once and not deleted, so no destructor runs for it at exit.
  static ztest::LoopbackHttpServer* server = [] {
    // libcurl takes proxies from the environment; without this entry an http_proxy setting would
    // send the loopback requests to the proxy. The 1 overwrites an existing value, for the whole
    // process. It has to happen before the first transfer, which holds because both benchmarks get
    // their URL from Server().
    setenv("no_proxy", "127.0.0.1", 1);
    auto* s = new ztest::LoopbackHttpServer();
    if (!s->Start()) std::abort();
    ztest::HttpResponse body;
    body.bodyBytes = kBodyBytes;
    s->Serve("/body", body);
    return s;
  }();
  return *server;
}

// Call it after the timing loop, since state.iterations() is the finished count only then. 100
// iterations of a 1 MiB body report 104,857,600 bytes, which the library divides by the run's time
// to print a rate.
void SetBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_HttpClientBody1MiB(benchmark::State& state) {
  znet::HttpRequest request;
  request.url = Server().Url("/body");
  for (auto _ : state) {
    const znet::HttpResult r = znet::HttpClient::Instance().Get(request);
    // The size is compared as well as the status, so a truncated body can't pass for a fast
    // transfer.
    if (!r.ok || r.body.size() != kBodyBytes) state.SkipWithError("transfer failed");
    benchmark::DoNotOptimize(r.body.data());
  }
  SetBytes(state, kBodyBytes);
}
// Waiting on the socket uses no CPU time in this thread, so wall time is what has to be compared.
BENCHMARK(BM_HttpClientBody1MiB)->UseRealTime();

// libcurl hands over the body in pieces, hence the append. It takes a return value other than size
// * count as a write error and ends the transfer.
size_t AppendToString(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void BM_BareCurlEasyBody1MiB(benchmark::State& state) {
  const std::string url = Server().Url("/body");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (auto _ : state) {
    std::string body;
    // A new handle in each iteration means a new connection too, because the connection cache of
    // an easy handle goes with it at cleanup. The connect is therefore part of this baseline's
    // time.
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendToString);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(easy) != CURLE_OK || body.size() != kBodyBytes) {
      // SkipWithError doesn't leave the loop body, so the handle is still cleaned up below.
      state.SkipWithError("transfer failed");
    }
    curl_easy_cleanup(easy);
    benchmark::DoNotOptimize(body.data());
  }
  SetBytes(state, kBodyBytes);
}
BENCHMARK(BM_BareCurlEasyBody1MiB)->UseRealTime();

const std::string& LargeJpeg() {
  static const std::string jpeg =
      ztest::EncodeJpeg(ztest::MakePhotograph(kCoverSide, kCoverSide, 31), ztest::JpegVariant::Rgb);
  return jpeg;
}

void BM_DecodeCoverImageAt1024(benchmark::State& state) {
  const std::string& jpeg = LargeJpeg();
  for (auto _ : state) {
    // Declared inside the loop, so that allocating and freeing the picture is timed, as it is in
    // the full-size decode.
    DecodedCover cover;
    if (!DecodeCoverImage(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), cover,
                          kCoverLimit)) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(cover.image.get());
  }
}
BENCHMARK(BM_DecodeCoverImageAt1024)->Unit(benchmark::kMillisecond);

void BM_PlainFullSizeDecode(benchmark::State& state) {
  const std::string& jpeg = LargeJpeg();
  for (auto _ : state) {
    zimage::DecodedImage image;
    if (zimage::DecodeImage(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), image) !=
        zimage::ImageStatus::Ok) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(image.bgra.data());
  }
}
BENCHMARK(BM_PlainFullSizeDecode)->Unit(benchmark::kMillisecond);

// A store-like reply: a "results" array of objects with strings, numbers and nested arrays.
const std::string& LargeReply() {
  static const std::string reply = [] {
    std::string text = "{\"resultCount\": 0, \"results\": [";
    // Stops at the first object that brings the text to 2,097,152 bytes, so the reply ends up
    // longer than that by less than one object and the closing brackets.
    for (int i = 0; text.size() < kReplyBytes; ++i) {
      if (i > 0) text += ", ";
      // The titles hold escaped quotes and square brackets and the artist names hold braces, so a
      // reader has to tell characters inside strings from the ones that give the structure.
      text += "{\"trackName\": \"Song " + std::to_string(i) +
              " \\\"live\\\" [remaster]\", \"artistName\": \"Band {" + std::to_string(i % 97) +
              "}\", \"trackNumber\": " + std::to_string(i % 20) +
              ", \"genres\": [\"Rock\", \"Pop\"], \"releaseDate\": \"2001-05-01T07:00:00Z\"}";
    }
    text += "]}";
    return text;
  }();
  return reply;
}

void BM_ServiceJsonGetObjectArray2MiB(benchmark::State& state) {
  const std::string& reply = LargeReply();
  // Kept across iterations, so storage the vector already has can be used again.
  std::vector<std::string> objects;
  for (auto _ : state) {
    ServiceJson::GetObjectArray(reply, "results", objects);
    benchmark::DoNotOptimize(objects.data());
  }
  SetBytes(state, reply.size());
}
BENCHMARK(BM_ServiceJsonGetObjectArray2MiB)->Unit(benchmark::kMillisecond);

void BM_BareFindWalk2MiB(benchmark::State& state) {
  const std::string_view reply = LargeReply();
  for (auto _ : state) {
    size_t count = 0;
    // Starting at p + 1 steps over the quote just found. In the three characters "a" the hits are
    // 0 and 2, and the search from 3 returns npos, giving a count of 2. Escaped quotes are counted
    // as well.
    for (size_t p = reply.find('"'); p != std::string_view::npos; p = reply.find('"', p + 1)) {
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  SetBytes(state, reply.size());
}
BENCHMARK(BM_BareFindWalk2MiB)->Unit(benchmark::kMillisecond);

constexpr int kDiscReleases = 25;
constexpr int kDiscTracks = 12;
constexpr char kDiscId[] = "bench-disc-id-000000000000-";

// A disc-id reply of 25 releases whose media list tracks with recordings, padded to 2 MiB.
const std::string& DiscReply() {
  static const std::string reply = [] {
    // 2,097,152 / 25 gives 83,886 bytes for each release.
    const size_t perRelease = kReplyBytes / kDiscReleases;
    std::string text = "{\"id\": \"x\", \"releases\": [";
    for (int r = 0; r < kDiscReleases; ++r) {
      if (r > 0) text += ", ";
      const size_t start = text.size();
      text += "{\"id\": \"rel-" + std::to_string(r) + "\", \"title\": \"Album " +
              std::to_string(r) + "\", \"status\": \"Official\", \"date\": \"1999-01-01\", " +
              "\"artist-credit\": [{\"name\": \"Band\", \"joinphrase\": \"\"}], \"media\": [";
      for (int m = 0; m < 4; ++m) {
        if (m > 0) text += ", ";
        text += "{\"position\": " + std::to_string(m + 1) +
                ", \"track-count\": " + std::to_string(kDiscTracks) + ", \"discs\": [{\"id\": \"" +
                (r == kDiscReleases - 1 && m == 3 ? std::string(kDiscId) : "other") +
                "\"}], \"tracks\": [";
        for (int t = 1; t <= kDiscTracks; ++t) {
          if (t > 1) text += ", ";
          text += "{\"number\": \"" + std::to_string(t) + "\", \"title\": \"Track title " +
                  std::to_string(t) + "\", \"recording\": {\"id\": \"rec\", \"title\": \"Rec\", " +
                  "\"artist-credit\": [{\"name\": \"Band\"}]}}";
        }
        text += "]}";
      }
      // One long string fills the release up to its share. The loop stops at 83,882 to 83,887
      // bytes, and the closing quote and brace add 2. A release already past its share would get
      // no padding.
      text += "], \"annotation\": \"";
      while (text.size() - start < perRelease - 4) text += "notes ";
      text += "\"}";
    }
    return text + "]}";
  }();
  return reply;
}

void BM_MbParseDiscReply2MiB(benchmark::State& state) {
  const std::string& reply = DiscReply();
  for (auto _ : state) {
    CdMetadataResult result;
    // The id and track count are the ones DiscReply() wrote into the last medium; change them in
    // both places together.
    if (!MbParseDiscReply(reply, kDiscId, kDiscTracks, result)) state.SkipWithError("no result");
    benchmark::DoNotOptimize(result.tracks.data());
  }
  SetBytes(state, reply.size());
}
BENCHMARK(BM_MbParseDiscReply2MiB)->Unit(benchmark::kMillisecond);

void BM_OneGetObjectArrayOfDiscReply(benchmark::State& state) {
  const std::string& reply = DiscReply();
  std::vector<std::string> releases;
  for (auto _ : state) {
    ServiceJson::GetObjectArray(reply, "releases", releases);
    benchmark::DoNotOptimize(releases.data());
  }
  SetBytes(state, reply.size());
}
BENCHMARK(BM_OneGetObjectArrayOfDiscReply)->Unit(benchmark::kMillisecond);

// A window that wakes the benchmark when the ready message arrives.
class ReadyWindow : public MessageTarget {
 public:
  // Message and arguments are ignored: whatever is posted counts as one arrival.
  void Post(uint32_t, uint64_t, int64_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++posts_;
    cv_.notify_all();
  }
  // Takes the total since construction, not the number still to come. Because the count is kept
  // under the mutex, a message that arrives before the wait begins is seen by the predicate and
  // not lost.
  void WaitFor(int posts) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return posts_ >= posts; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int posts_ = 0;
};

// Tracks lie end to end, 15,000 frames each, which is 200 seconds at the CD's 75 frames per
// second. For t = 2 this gives track 3 starting at 30,000; the last track starts at 165,000 and
// ends at the lead-out, 180,000. The disc id is computed from this layout, so the cache file and
// the lookup must both use it.
CdRom::DiscInfo BenchDisc() {
  CdRom::DiscInfo disc;
  disc.firstTrack = 1;
  disc.lastTrack = kDiscTracks;
  for (int t = 0; t < kDiscTracks; ++t) {
    disc.entries.push_back({static_cast<uint32_t>(t + 1), t * 15000, false});
    disc.tracks.push_back({t + 1, t * 15000, 15000, 200.0});
  }
  disc.leadOut = kDiscTracks * 15000;
  return disc;
}

// The cache folder of the lookup benchmarks ("cd-meta" of a temporary data folder), holding one
// small real-sized reply for the disc.
const std::u16string& CacheFolder() {
  static const std::u16string folder = [] {
    // Has to come before GetAppDataDir, so that the path is taken from the temporary folder.
    bench::UseTemporaryDataFolder();
    const std::u16string dir = zfs::JoinPath(GetAppDataDir(true), u"cd-meta");
    const CdRom::DiscInfo disc = BenchDisc();
    const std::string id = CdRom::MusicBrainzDiscId(disc);
    // The track-count of 12 is written out here while the loop below uses kDiscTracks, so the two
    // must be kept equal.
    std::string reply =
        "{\"releases\": [{\"id\": \"rel\", \"title\": \"Album\", \"status\": "
        "\"Official\", \"date\": \"1999\", \"media\": [{\"track-count\": 12, "
        "\"tracks\": [";
    for (int t = 1; t <= kDiscTracks; ++t) {
      reply += std::string(t > 1 ? ", " : "") + "{\"number\": \"" + std::to_string(t) +
               "\", \"title\": \"Track\", \"artist-credit\": [{\"name\": \"Band\"}]}";
    }
    reply += "]}]}]}";
    if (!WriteCdMetaCache(CdMetaCachePath(dir, id), reply)) std::abort();
    return dir;
  }();
  return folder;
}

void BM_CdLookupCacheHit(benchmark::State& state) {
  ThreadPool::Options options;
  options.hardwareThreads = 4;
  options.logSink = [](const std::string&) {};
  // Declared before the service, which holds a pointer to it, so that it is destroyed after the
  // service.
  ThreadPool pool(options);
  CdMetadataConfig config;
  config.cacheFolder = CacheFolder();
  CdMetadataService service(config, &pool);
  // Keeps the lookup to the cache file, so network time can't enter the measurement.
  service.SetNetworkEnabled(false);
  auto window = std::make_shared<ReadyWindow>();
  const CdRom::DiscInfo disc = BenchDisc();
  uint64_t generation = 0;
  for (auto _ : state) {
    // Doubles as the number of posts to wait for: one request is in flight at a time and each is
    // expected to post once. The window is new in each call of this function, so both counts start
    // from 0 together.
    ++generation;
    service.Request(window, WM_APP_CD_METADATA_READY, generation, disc, "key");
    window->WaitFor(static_cast<int>(generation));
  }
  // The message can arrive before the task that sent it has returned, so the pool is drained
  // before the locals are destroyed.
  pool.WaitIdle("bench", ThreadPool::kInfinite);
}
BENCHMARK(BM_CdLookupCacheHit)->UseRealTime();

void BM_ReadCdMetaCacheFileAlone(benchmark::State& state) {
  // Disc id and path are worked out once, outside the timing, which leaves only the file read in
  // the loop.
  const std::u16string path = CdMetaCachePath(CacheFolder(), CdRom::MusicBrainzDiscId(BenchDisc()));
  for (auto _ : state) {
    std::string text;
    if (!zfs::ReadWholeFile(path, &text)) state.SkipWithError("no cache file");
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ReadCdMetaCacheFileAlone)->UseRealTime();

}  // namespace
