#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ztest {
namespace {

// Waits are cut into slices this long so that the loops notice stopping_ soon after Stop sets it.
constexpr int kPollMs = 20;
constexpr size_t kMaxRequestBytes = 65536;

// send may take only part of the data, so it loops. MSG_NOSIGNAL makes a client that has gone away
// an error return instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Bytes of a repeating printable pattern.
std::string Pattern(size_t size) {
  std::string out(size, '\0');
  // Byte i depends only on its offset: byte 27 is 'b', since 27 % 26 = 1.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

// The request line and header lines of a request's head.
HttpRequestInfo ParseRequest(const std::string& request) {
  // "GET /a?x=1 HTTP/1.1" gives method "GET", target "/a?x=1", path "/a" and query "x=1". Without
  // two spaces in the first line, method and target stay empty.
  HttpRequestInfo info;
  const size_t headEnd = request.find("\r\n\r\n");
  const std::string head = request.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  const size_t sp1 = first.find(' ');
  // With no first space, npos is passed on; npos + 1 would wrap to 0 and search from the start.
  const size_t sp2 = sp1 == std::string::npos ? sp1 : first.find(' ', sp1 + 1);
  if (sp2 != std::string::npos) {
    info.method = first.substr(0, sp1);
    info.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  }
  const size_t q = info.target.find('?');
  info.path = info.target.substr(0, q);
  if (q != std::string::npos) info.query = info.target.substr(q + 1);
  // lineEnd is the break before the line being read, so each line starts two bytes after it; the
  // last line has no break behind it and runs to the end of the head.
  while (lineEnd != std::string::npos) {
    const size_t next = head.find("\r\n", lineEnd + 2);
    std::string line = head.substr(
        lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
    if (!line.empty()) info.headers.push_back(std::move(line));
    lineEnd = next;
  }
  return info;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() = default;

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

bool LoopbackHttpServer::Start() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t len = sizeof(addr);
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void LoopbackHttpServer::Stop() {
  // Nothing to do before a successful Start or after an earlier Stop, so the destructor may call
  // this again.
  if (listenFd_ < 0 && !acceptThread_.joinable()) return;
  stopping_ = true;
  // The accept thread uses listenFd_, so it ends before the socket is closed. After the join no
  // new worker can appear.
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes workers blocked in send or poll. The lock is released before the joins below, because
    // a finishing worker needs it in Forget.
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

// The path is compared with the whole request target, query included; serving it again replaces
// the earlier response.
void LoopbackHttpServer::Serve(const std::string& path, HttpResponse response) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = std::move(response);
}

void LoopbackHttpServer::Route(const std::string& prefix, HttpHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[prefix] = std::move(handler);
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> targets;
  for (const auto& r : requests_) targets.push_back(r.target);
  return targets;
}

std::vector<HttpRequestInfo> LoopbackHttpServer::RequestInfos() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool LoopbackHttpServer::WaitForRequests(size_t n, int realTimeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count covers all requests recorded so far, so a number already reached returns at once;
  // false means the time ran out.
  return changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                           [&] { return requests_.size() >= n; });
}

bool LoopbackHttpServer::WaitForStalls(size_t n, int realTimeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                           [&] { return stalls_ >= n; });
}

std::string HttpRequestInfo::Header(const std::string& name) const {
  for (const auto& line : headers) {
    const size_t colon = line.find(':');
    // A line without a colon gives npos and is skipped too. Equal lengths also keep the case-blind
    // comparison inside the line.
    if (colon != name.size() ||
        !std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      continue;
    }
    size_t b = colon + 1;
    size_t e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
    return line.substr(b, e - b);
  }
  return {};
}

// For a body of 10 bytes, "bytes=2-4" gives status 206, 3 bytes and "bytes 2-4/10"; "bytes=7-"
// keeps to at 9 and gives the last 3.
HttpResponse RangeResponse(const HttpRequestInfo& request, const std::string& body) {
  HttpResponse r;
  r.headers.push_back("Accept-Ranges: bytes");
  const std::string range = request.Header("Range");
  size_t from = 0;
  size_t to = body.empty() ? 0 : body.size() - 1;
  const char* text = range.c_str();
  char* end = nullptr;
  if (range.rfind("bytes=", 0) == 0) {
    from = std::strtoull(text + 6, &end, 10);
    if (end && *end == '-' && std::isdigit(static_cast<unsigned char>(end[1])))
      to = std::min<size_t>(to, std::strtoull(end + 1, nullptr, 10));
  }
  // No range, or one starting past the end, gets the whole body with the default status. An empty
  // body always lands here, since from >= 0 holds.
  if (!end || from >= body.size() || from > to) {
    r.body = body;
    return r;
  }
  r.status = 206;
  r.body = body.substr(from, to - from + 1);
  r.headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) +
                      "/" + std::to_string(body.size()));
  return r;
}

void LoopbackHttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held over both additions, so Stop sees the connection and its worker together, and the
    // worker cannot reach Forget before its fd is listed.
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(fd);
    workers_.emplace_back([this, fd] { Handle(fd); });
  }
}

HttpResponse LoopbackHttpServer::Answer(const HttpRequestInfo& info, bool* found) {
  HttpHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the lookup, so requests that end in a 404 count as well.
    requests_.push_back(info);
    changed_.notify_all();
    auto it = routes_.find(info.target);
    if (it != routes_.end()) {
      *found = true;
      return it->second;
    }
    size_t best = 0;
    for (const auto& [prefix, h] : handlers_) {
      // The longest matching prefix wins. The !handler test lets an empty prefix match, as its
      // length 0 is not above best.
      if (info.path.compare(0, prefix.size(), prefix) == 0 && (!handler || prefix.size() > best)) {
        handler = h;
        best = prefix.size();
      }
    }
  }
  *found = static_cast<bool>(handler);
  // Called on a copy after the lock is released, so a handler may itself use methods that take the
  // mutex.
  return handler ? handler(info) : HttpResponse{};
}

void LoopbackHttpServer::StallUntilClosed(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the wait begins, so WaitForStalls can return while the connection is still
    // held open.
    ++stalls_;
    changed_.notify_all();
  }
  char buf[4096];
  while (!stopping_) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, kPollMs);
    if (p.revents & (POLLHUP | POLLERR)) break;
    if (p.revents & POLLIN) {
      // Whatever the client still sends is thrown away; 0 means it closed its side.
      const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      if (n <= 0) break;
    }
  }
}

// Sends one byte after each interval. With intervalMs 50 the slices are 20, 20 and 10 ms; input
// from the client can end a slice early.
void LoopbackHttpServer::Drip(int fd, const std::string& body, int intervalMs) {
  char buf[4096];
  for (size_t sent = 0; sent < body.size() && !stopping_;) {
    // Waits out the interval in short slices, watching for the client going away.
    for (int waited = 0; waited < intervalMs && !stopping_; waited += kPollMs) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, std::min(kPollMs, intervalMs - waited));
      if (p.revents & (POLLHUP | POLLERR)) return;
      if ((p.revents & POLLIN) && ::recv(fd, buf, sizeof(buf), 0) <= 0) return;
    }
    if (stopping_ || !SendAll(fd, body.data() + sent, 1)) return;
    ++sent;
  }
}

void LoopbackHttpServer::Forget(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
}

void LoopbackHttpServer::Handle(int fd) {
  std::string request;
  char buf[4096];
  // Reads until the blank line, the size limit, a stop or the client's close. What has arrived by
  // then is parsed and recorded, even if incomplete.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes &&
         !stopping_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  HttpRequestInfo info = ParseRequest(request);
  bool found = false;
  HttpResponse response = Answer(info, &found);
  if (found && response.stall) {
    StallUntilClosed(fd);
    Forget(fd);
    ::close(fd);
    return;
  }
  if (!found) {
    response.status = 404;
    response.body = "not found";
  }
  if (response.body.empty() && response.bodyBytes > 0) response.body = Pattern(response.bodyBytes);
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) +
                     "\r\nContent-Type: " + response.contentType + "\r\nConnection: close\r\n";
  // An endless stream declares no length, so the client reads until the connection closes.
  if (!response.endlessStream)
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& h : response.headers) head += h + "\r\n";
  head += "\r\n";
  bool ok = SendAll(fd, head.data(), head.size());
  // A stall takes precedence over a drop, and negative values mean no cut. Content-Length still
  // gives the full size: with a body of 100 and a drop after 10, the client is promised 100 bytes
  // and gets 10.
  const int64_t cut =
      response.stallAfterBytes >= 0 ? response.stallAfterBytes : response.dropAfterBytes;
  if (ok && response.dripMs > 0) {
    Drip(fd, response.body, response.dripMs);
  } else if (ok && cut >= 0) {
    const size_t part = std::min(response.body.size(), static_cast<size_t>(cut));
    ok = SendAll(fd, response.body.data(), part);
    if (ok && response.stallAfterBytes >= 0) StallUntilClosed(fd);
  } else if (ok && !response.endlessStream) {
    SendAll(fd, response.body.data(), response.body.size());
  } else {
    // Repeats the body until the client goes away or Stop shuts the connection down; an empty body
    // would otherwise spin here without sending.
    while (ok && !stopping_ && !response.body.empty()) {
      ok = SendAll(fd, response.body.data(), response.body.size());
    }
  }
  // Taken off the list before close, since the kernel may reuse the number at once and Stop would
  // then shut down a stranger's descriptor.
  Forget(fd);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace ztest
