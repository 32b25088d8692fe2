/*
 * Runs CurlHttpClient against a loopback HTTP server owned by the fixture and checks the result
 * for status rules, size caps, progress, body sinks, redirects, cancelling and time-outs. A test
 * registers a response under a path, builds a request for it and compares the returned HttpResult.
 * Where a transfer must hang, Get runs on a second thread and the test waits until the server has
 * seen the request or reports the stall before it acts. Time limits are reached by advancing a
 * VirtualClock, while the short waits on futures use real time.
 */
#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "lib/curl/Curl.h"
#include "platform/net/linux/CurlHttpClient.h"
#include "platform/sys/Clock.h"
#include "support/LoopbackHttpServer.h"

namespace {

using ztest::HttpResponse;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loopback server is never reached through a proxy of the environment.
    setenv("no_proxy", "127.0.0.1", 1);
    // A fatal failure here makes gtest skip the test body, so no test runs against a server that
    // did not start.
    ASSERT_TRUE(server_.Start());
  }

  // Sets the url alone; the other fields keep their defaults, which some tests read back, such as
  // receiveTimeoutMs.
  znet::HttpRequest Request(const std::string& path) const {
    znet::HttpRequest r;
    r.url = server_.Url(path);
    return r;
  }

  // Declared before the client, so it is destroyed after it. gtest builds a new fixture for each
  // test, which lets request and stall counts start afresh.
  ztest::LoopbackHttpServer server_;
  znet::CurlHttpClient client_;
};

HttpResponse Body(std::string body, int status = 200) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

HttpResponse Redirect(const std::string& location) {
  HttpResponse r;
  r.status = 302;
  r.headers = {"Location: " + location};
  return r;
}

TEST_F(HttpClientTest, StatusPolicyDecidesSuccessAndKeepsTheBody) {
  server_.Serve("/ok", Body("fine"));
  server_.Serve("/missing", Body("<html>gone</html>", 404));
  server_.Serve("/error", Body("oops", 500));
  struct Case {
    const char* path;
    znet::StatusPolicy policy;
    bool ok;
    int status;
    const char* body;
    const char* error;
  };
  // The same 404 is a failure under Success2xx and a success with an empty error under Any. In
  // both cases the status and the body are kept, so a caller can still read an error page.
  const Case kCases[] = {
      {"/ok", znet::StatusPolicy::Success2xx, true, 200, "fine", ""},
      {"/missing", znet::StatusPolicy::Success2xx, false, 404, "<html>gone</html>", "HTTP 404"},
      {"/error", znet::StatusPolicy::Success2xx, false, 500, "oops", "HTTP 500"},
      {"/missing", znet::StatusPolicy::Any, true, 404, "<html>gone</html>", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    znet::HttpRequest request = Request(c.path);
    request.statusPolicy = c.policy;
    const znet::HttpResult r = client_.Get(request);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST_F(HttpClientTest, BodyCapAcceptsTheLimitAndFailsOneByteMore) {
  constexpr size_t kCap = 5000;
  HttpResponse atCap;
  atCap.bodyBytes = kCap;
  HttpResponse over;
  over.bodyBytes = kCap + 1;
  HttpResponse endless;  // no length announced: the cap is met while reading
  endless.body = "0123456789";
  endless.endlessStream = true;
  server_.Serve("/at", atCap);
  server_.Serve("/over", over);
  server_.Serve("/endless", endless);
  struct Case {
    const char* path;
    bool ok;
    size_t bodySize;
  };
  // The cap is inclusive: 5000 bytes pass and 5001 fail. Unlike a refused status, a body over the
  // cap leaves nothing behind, not even the part that was read.
  const Case kCases[] = {{"/at", true, kCap}, {"/over", false, 0}, {"/endless", false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    znet::HttpRequest request = Request(c.path);
    request.maxBodyBytes = kCap;
    const znet::HttpResult r = client_.Get(request);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.body.size(), c.bodySize);
    if (!c.ok) {
      EXPECT_EQ(r.error, "body too large");
    }
  }
}

TEST_F(HttpClientTest, AnnouncedLengthAboveTheCapFailsBeforeAnyBodyByte) {
  // The head announces one byte more than the cap and the body never comes: only the announced
  // length can end the request (the clock never moves past a time-out).
  HttpResponse announced;
  announced.bodyBytes = 5001;
  announced.stallAfterBytes = 0;
  server_.Serve("/announced", announced);
  znet::HttpRequest request = Request("/announced");
  request.maxBodyBytes = 5000;
  // Stays 0 unless a report names received body bytes, so the last check fails if any were counted
  // before the refusal.
  uint64_t reported = 0;
  request.onProgress = [&](uint64_t received, uint64_t) { reported = received; };
  const znet::HttpResult r = client_.Get(request);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "body too large");
  EXPECT_EQ(reported, 0u);
}

TEST_F(HttpClientTest, ProgressFollowsTheBodyAndAStopFlagEndsAStalledTransfer) {
  HttpResponse whole;
  whole.bodyBytes = 300000;
  server_.Serve("/whole", whole);
  znet::HttpRequest request = Request("/whole");
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  request.onProgress = [&](uint64_t received, uint64_t total) {
    reports.emplace_back(received, total);
  };
  ASSERT_TRUE(client_.Get(request).ok);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), std::make_pair(uint64_t{300000}, uint64_t{300000}));
  // Strictly less, so a repeated report of the same count would fail as well as one going
  // backwards.
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1].first, reports[i].first);

  HttpResponse stalled;
  stalled.bodyBytes = 1000;
  stalled.stallAfterBytes = 10;
  server_.Serve("/stalled", stalled);
  std::atomic<bool> stop{false};
  znet::HttpRequest blocked = Request("/stalled");
  blocked.stopFlag = &stop;
  auto pending = std::async(std::launch::async, [&] { return client_.Get(blocked); });
  // Setting the flag only after the stall makes sure that it interrupts a transfer in progress,
  // not one that has yet to start.
  ASSERT_TRUE(server_.WaitForStalls(1));
  stop = true;
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const znet::HttpResult r = pending.get();
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.cancelled);
  // Ten bytes were sent before the stall; a cancelled transfer must not hand them out as a body.
  EXPECT_TRUE(r.body.empty());
}

TEST_F(HttpClientTest, ABodySinkTakesTheBodyOfASuccessOnly) {
  HttpResponse big;
  big.bodyBytes = 200000;
  server_.Serve("/big", big);
  server_.Serve("/missing", Body("<html>gone</html>", 404));
  struct Case {
    const char* path;
    size_t refuseAfter;  // the sink refuses once it holds this many bytes
    bool ok;
    size_t taken;
    const char* error;
  };
  const Case kCases[] = {{"/big", SIZE_MAX, true, 200000, ""},
                         {"/big", 50000, false, 50000, "body not taken"},
                         {"/missing", SIZE_MAX, false, 0, "HTTP 404"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.refuseAfter));
    std::string taken;
    znet::HttpRequest request = Request(c.path);
    // The piece that crosses the limit is taken in part and still answered with true; the next one
    // is refused. The total is thus exactly 50000 however the data is split: with pieces of 16384,
    // three give 49152, the fourth adds 848 and the fifth is refused. With SIZE_MAX the sink takes
    // everything.
    request.onBody = [&](std::string_view bytes) {
      if (taken.size() >= c.refuseAfter) return false;
      taken.append(bytes.substr(0, c.refuseAfter - taken.size()));
      return true;
    };
    const znet::HttpResult r = client_.Get(request);
    EXPECT_EQ(r.ok, c.ok);
    // Holds for all cases: with a sink set, the result carries no body, neither on success nor for
    // the 404 page, which the sink does not see either.
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(taken.size(), c.taken);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreFetchedAlsoAfterARedirect) {
  server_.Serve("/target", Body("arrived"));
  server_.Serve("/to-http", Redirect(server_.Url("/target")));
  server_.Serve("/to-file", Redirect("file:///etc/hostname"));
  server_.Serve("/to-ftp", Redirect("ftp://127.0.0.1/x"));
  struct Case {
    std::string url;
    bool ok;
    size_t requests;  // that the server saw for this case
  };
  // The request count tells where a url was stopped: 0 means before anything was sent, 1 that the
  // redirect was answered but not followed, 2 that its target was fetched too. An address without
  // a scheme is refused, not taken for http.
  const Case kCases[] = {
      {server_.Url("/to-http"), true, 2},
      {"file:///etc/hostname", false, 0},
      {"FTP://127.0.0.1:" + std::to_string(server_.Port()) + "/x", false, 0},
      {"127.0.0.1/no-scheme", false, 0},
      {server_.Url("/to-file"), false, 1},
      {server_.Url("/to-ftp"), false, 1},
  };
  // The server's list grows over the whole test, so the expected length is a running sum: 2, 2, 2,
  // 2, 3, 4 over the six cases.
  size_t seen = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    znet::HttpRequest request;
    request.url = c.url;
    const znet::HttpResult r = client_.Get(request);
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(r.body, "arrived");
    } else {
      EXPECT_EQ(r.error, "unsupported scheme");
      EXPECT_TRUE(r.body.empty());
    }
    seen += c.requests;
    EXPECT_EQ(server_.Requests().size(), seen);
  }
}

// A redirect never takes an https request to plain http (http requests may go to either).
TEST(HttpRedirects, HttpsRequestsAreRedirectedOnlyToHttps) {
  struct Case {
    const char* url;
    const char* protocols;
  };
  // The upper-case url shows that the scheme is recognised in either case; otherwise it would be
  // given the wider list for http.
  const Case kCases[] = {
      {"https://store.example/search", "https"},
      {"HTTPS://store.example/", "https"},
      {"http://store.example/search", "http,https"},
  };
  for (const Case& c : kCases)
    EXPECT_STREQ(znet::RedirectProtocolsFor(c.url), c.protocols) << c.url;
}

TEST_F(HttpClientTest, UserAgentAndExtraHeadersReachTheServer) {
  // Sends back what arrived, joined by bars, so one comparison covers the query, the user agent
  // and the extra header. The plus sign in the query must arrive unchanged.
  server_.Route("/echo", [](const ztest::HttpRequestInfo& info) {
    return Body(info.query + "|" + info.Header("user-agent") + "|" + info.Header("X-Probe"));
  });
  znet::HttpRequest request = Request("/echo/a?term=x+y");
  request.userAgent = "Probe/1.0";
  request.headers = {"X-Probe: yes"};
  const znet::HttpResult r = client_.Get(request);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "term=x+y|Probe/1.0|yes");
}

TEST_F(HttpClientTest, TransferIsRegisteredOnlyWhileItRuns) {
  HttpResponse stall;
  stall.stall = true;
  server_.Serve("/stall", stall);
  auto token = std::make_shared<znet::CancelToken>();
  znet::HttpRequest request = Request("/stall");
  request.cancel = token;
  auto pending = std::async(std::launch::async, [&] { return client_.Get(request); });
  // The registry is looked at only once the server holds the request; before that, the other
  // thread might not have registered the token yet.
  ASSERT_TRUE(server_.WaitForStalls(1));
  EXPECT_TRUE(znet::CancelRegistry::Instance().Contains(token));
  token->Cancel();
  // get() returns after Get has finished, so the registry check below cannot run ahead of the
  // removal.
  const znet::HttpResult r = pending.get();
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.error, "cancelled");
  EXPECT_FALSE(znet::CancelRegistry::Instance().Contains(token));
}

TEST_F(HttpClientTest, StalledServerFailsWhenTheClockPassesTheNoDataLimit) {
  struct Case {
    const char* path;
    HttpResponse response;
  };
  HttpResponse beforeHead;
  beforeHead.stall = true;
  HttpResponse midBody;
  midBody.bodyBytes = 1000;
  midBody.stallAfterBytes = 10;
  const Case kCases[] = {{"/before-head", beforeHead}, {"/mid-body", midBody}};
  // The server counts stalls over both cases, so the first waits for 1 and the second for 2;
  // waiting for 1 again would return at once.
  size_t stalls = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    server_.Serve(c.path, c.response);
    // A new clock for each case. The scoped guard is declared after it, so the guard goes first
    // and the clock outlives its use.
    zsys::VirtualClock clock;
    zsys::ScopedClock scoped(clock);
    znet::HttpRequest request = Request(c.path);
    auto pending = std::async(std::launch::async, [&] { return client_.Get(request); });
    ASSERT_TRUE(server_.WaitForStalls(++stalls));
    // The body's first bytes may reach the client after the clock moved; the limit then counts
    // from their arrival, so the clock moves in steps until the transfer gives up.
    clock.AdvanceMs(request.receiveTimeoutMs - 1000);
    // One second short of the limit the transfer must still be running; this catches a client that
    // gives up too early.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(250)), std::future_status::timeout);
    int64_t movedMs = request.receiveTimeoutMs - 1000;
    // If the limit L counts from the start, the first step to L + 1000 passes it. If the first
    // bytes came after the clock had moved to L - 1000, it takes until 2L - 1000. The bound of 10
    // L ends the loop when the client never gives up.
    while (pending.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      clock.AdvanceMs(2000);
      movedMs += 2000;
      ASSERT_LT(movedMs, 10 * request.receiveTimeoutMs);
    }
    const znet::HttpResult r = pending.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "timed out");
    EXPECT_TRUE(r.body.empty());
  }
}

// A byte now and then keeps the no-progress limit away for ever; the total limit still ends the
// transfer.
TEST_F(HttpClientTest, DrippingServerFailsWhenTheClockPassesTheTotalLimit) {
  HttpResponse drip;
  drip.bodyBytes = 100000;
  drip.dripMs = 5;
  server_.Serve("/drip", drip);
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  znet::HttpRequest request = Request("/drip");
  request.totalTimeoutMs = 40000;
  request.cancel = std::make_shared<znet::CancelToken>();
  auto pending = std::async(std::launch::async, [&] { return client_.Get(request); });
  // Whatever happens below, the transfer ends before the future is left.
  struct CancelOnExit {
    // Declared after the future, so its destructor runs first. The future of std::async waits for
    // its task when destroyed, and an early return from a failed ASSERT would otherwise wait on a
    // transfer that is still dripping.
    znet::CancelTokenPtr token;
    ~CancelOnExit() { token->Cancel(); }
  } cancelOnExit{request.cancel};
  ASSERT_TRUE(server_.WaitForRequests(1));
  // Steps far below the no-progress limit, with bytes arriving between them.
  int64_t movedMs = 0;
  // One virtual second passes per 20 ms of real waiting, so the limit of 40000 ms is reached after
  // 40 steps, and the loop fails at 120 steps.
  while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    clock.AdvanceMs(1000);
    movedMs += 1000;
    ASSERT_LT(movedMs, 3 * request.totalTimeoutMs) << "the transfer outlived its total limit";
  }
  const znet::HttpResult r = pending.get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "timed out");
  // The lower bound shows that the transfer was not ended before its total limit.
  EXPECT_GE(movedMs, request.totalTimeoutMs);
  EXPECT_TRUE(r.body.empty());
}

TEST_F(HttpClientTest, DroppedConnectionMidBodyFails) {
  // Announces 1000 bytes and closes after 100. The short body must count as a failure, and the
  // part received is dropped; the wording of the error is left open.
  HttpResponse drop;
  drop.bodyBytes = 1000;
  drop.dropAfterBytes = 100;
  server_.Serve("/drop", drop);
  const znet::HttpResult r = client_.Get(Request("/drop"));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(r.body.empty());
}

// libcurl maps with the first request, not with the client: a fresh process of the test program
// shows neither the library in its mappings nor a loaded table until then.
using HttpClientDeathTest = HttpClientTest;

// Matches a part of the mapped file's path, so the directory and version suffix do not matter. If
// the list cannot be opened, the answer is false.
bool CurlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libcurl") != std::string::npos) return true;
  }
  return false;
}

// The child starts the test program again and runs SetUp and Serve itself, so it talks to a server
// of its own.
TEST_F(HttpClientDeathTest, LibcurlLoadsWithTheFirstRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  server_.Serve("/first", Body("fetched"));
  // Exit code 1 means libcurl was present before the request, 2 that the fetch failed or the
  // library did not show up afterwards.
  EXPECT_EXIT(
      {
        if (zcurl::Loaded() || CurlMapped()) std::_Exit(1);
        const znet::HttpResult r = client_.Get(Request("/first"));
        std::_Exit(r.ok && r.body == "fetched" && zcurl::Loaded() && CurlMapped() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
