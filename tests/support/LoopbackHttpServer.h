#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests of code that talks to web
// services or streams. Each path answers with a fixed body; a streamed answer has no length and
// repeats its body until the client or the server goes away. One thread per connection.

#include <atomic>
#include <cstdint>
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
};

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

  void Serve(const std::string& path, HttpResponse response);
  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  // Request paths seen so far, in order.
  std::vector<std::string> Requests() const;

 private:
  void AcceptLoop();
  void Handle(int fd);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;  // guards routes_, requests_, connections_, workers_
  std::map<std::string, HttpResponse> routes_;
  std::vector<std::string> requests_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace ztest
