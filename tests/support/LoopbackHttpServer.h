#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests of code that talks to web
// services or streams. A request target answers with a fixed body (Serve), or a handler chosen by
// the longest path prefix (Route) sees the request and makes the answer. A streamed answer has no
// length and repeats its body until the client or the server goes away; other answers can be of a
// given size, stall before or inside the body, drip it a byte at a time, or drop the connection
// mid-body. One thread per connection.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ztest {

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/octet-stream";
  std::string body;
  // No Content-Length: the body is sent again and again (a radio stream) until closed.
  bool endlessStream = false;
  // Never answers (a stalled server); the connection stays open until Stop.
  bool stall = false;
  // Extra header lines, each without the line end ("icy-name: Radio").
  std::vector<std::string> headers;
  // When above 0 and body is empty: a body of this many bytes of a repeating pattern.
  size_t bodyBytes = 0;
  // When at least 0: the head and this many body bytes are sent, then nothing more until the
  // client goes away or Stop.
  int64_t stallAfterBytes = -1;
  // When at least 0: the head (with the full length) and this many body bytes are sent, then the
  // connection is closed.
  int64_t dropAfterBytes = -1;
  // When above 0: after the head the body goes out one byte every dripMs of real time, so the
  // transfer always makes progress and never ends in any time a test waits.
  int dripMs = 0;
};

// A request as a handler sees it.
struct HttpRequestInfo {
  std::string method;
  std::string target;                // path and query as sent
  std::string path;                  // the target before "?"
  std::string query;                 // the target after "?" (empty when none)
  std::vector<std::string> headers;  // header lines without line ends

  // The value of the first header of that name (any case), trimmed; empty when there is none.
  std::string Header(const std::string& name) const;
};

using HttpHandler = std::function<HttpResponse(const HttpRequestInfo&)>;

// A file served as a seekable web server serves it: a request with "Range: bytes=FROM-[TO]" gets
// that part (206 with its Content-Range), any other the whole body; both say Accept-Ranges.
HttpResponse RangeResponse(const HttpRequestInfo& request, const std::string& body);

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Binds 127.0.0.1:0 and starts accepting. False when the socket cannot be made.
  bool Start();
  // Closes the listening socket and every open connection, and joins the threads.
  void Stop();

  // Answers requests whose whole target (path and query) equals path.
  void Serve(const std::string& path, HttpResponse response);
  // Answers requests whose path begins with prefix through handler (the longest prefix wins; an
  // exact Serve target comes first). Handlers run on connection threads.
  void Route(const std::string& prefix, HttpHandler handler);
  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  // Request paths seen so far, in order.
  std::vector<std::string> Requests() const;
  // The requests seen so far, in order.
  std::vector<HttpRequestInfo> RequestInfos() const;
  // Waits in real time (bounded) until n requests arrived; false on time-out.
  bool WaitForRequests(size_t n, int realTimeoutMs = 5000) const;
  // Waits in real time (bounded) until n answers reached their stall; false on time-out.
  bool WaitForStalls(size_t n, int realTimeoutMs = 5000) const;

 private:
  void AcceptLoop();
  void Handle(int fd);
  HttpResponse Answer(const HttpRequestInfo& info, bool* found);
  void StallUntilClosed(int fd);
  // Sends body one byte every intervalMs until it is sent, the client goes away or Stop.
  void Drip(int fd, const std::string& body, int intervalMs);
  void Forget(int fd);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex
      mutex_;  // guards routes_, handlers_, requests_, stalls_, connections_, workers_
  mutable std::condition_variable changed_;  // requests_ or stalls_ grew
  std::map<std::string, HttpResponse> routes_;
  std::map<std::string, HttpHandler> handlers_;
  std::vector<HttpRequestInfo> requests_;
  size_t stalls_ = 0;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace ztest
