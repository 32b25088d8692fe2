/*
 * Lets one process per folder be the running instance and passes file paths from a later start to
 * it. Acquire tries the lock file first; when that fails, the paths travel as one tagged message
 * over a Unix socket in the same folder, and a single answer byte confirms them. The lock holder
 * calls Listen, whose thread polls the socket, checks the peer's user, parses the message and
 * gives the paths to the deliver callback. The build and parse functions are two ends of one
 * format and must change together.
 */
#include "app/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/RuntimeLog.h"
#include "foundation/Text.h"
#include "platform/sys/Clock.h"
#include "platform/sys/RuntimeFolder.h"

namespace instance {

namespace {

constexpr mode_t kLockMode = 0600;
constexpr size_t kHeaderBytes = 8;
constexpr int kBacklog = 8;
constexpr int kPollTickMs = 50;  // how often deadlines are looked at (they live on zsys::Clock)
constexpr char kAck = 1;

// Lowest byte first, whatever the machine's byte order: 0x01020304 is appended as 04 03 02 01.
// GetU32 reads the same order back.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Needs at least four bytes; callers check the size first. The cast to unsigned char keeps a byte
// such as 0xFF from being sign-extended into the higher bits.
uint32_t GetU32(std::string_view bytes) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return v;
}

// A stream socket may take only part of the data, so the loop sends the rest until nothing is
// left. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
// the process.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool MakeSocketAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  // The terminating NUL must fit as well, so a path exactly as long as sun_path is refused rather
  // than cut short.
  if (path.size() >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The uid comes from the kernel, not from anything the peer sends. The result is wider than uid_t
// so that -1 can mean failure and match no real user in Accept.
int64_t KernelPeerUid(int fd) {
  ucred cred {};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return cred.uid;
}

}  // namespace

// The layout is tag, body size, then each path followed by a NUL, and one more NUL as the end
// mark. The single path "/a" gives a body of 4 bytes and a message of 12; an empty list still
// gives a body of 1 byte.
std::string BuildHandOffMessage(const std::vector<std::u16string>& paths) {
  std::string body;
  for (const std::u16string& path : paths) {
    body += WideToUtf8(path);
    body += '\0';
  }
  body += '\0';
  std::string message;
  PutU32(message, kHandOffTag);
  PutU32(message, static_cast<uint32_t>(body.size()));
  return message + body;
}

// Stops at the first empty run or at the end of the text, so a last path without its NUL is
// accepted too. One bad path refuses the whole list and clears it, so a caller gets no partial
// result. Empty text is valid and yields no paths.
bool ParseHandOffText(std::string_view text, std::vector<std::u16string>* paths) {
  paths->clear();
  size_t pos = 0;
  while (pos < text.size() && text[pos] != '\0') {
    size_t end = text.find('\0', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view run = text.substr(pos, end - pos);
    // The loop condition guarantees that run is not empty, which front() relies on. Relative paths
    // are refused.
    if (paths->size() >= kMaxPaths || run.size() > kMaxPathBytes || run.front() != '/') {
      paths->clear();
      return false;
    }
    std::u16string wide = Utf8ToWide(run);
    if (WideToUtf8(wide) != run) {  // invalid UTF-8 became U+FFFD: not the name that was sent
      paths->clear();
      return false;
    }
    paths->push_back(std::move(wide));
    pos = end + 1;
  }
  return true;
}

bool ParseHandOffMessage(std::string_view message, std::vector<std::u16string>* paths) {
  paths->clear();
  if (message.size() < kHeaderBytes || GetU32(message) != kHandOffTag) return false;
  const uint32_t length = GetU32(message.substr(4));
  // The subtraction cannot wrap, because the size was checked against the header above. The
  // declared length must match exactly; short and overlong messages both fail.
  if (length > kMaxMessageBytes || message.size() - kHeaderBytes != length) return false;
  return ParseHandOffText(message.substr(kHeaderBytes), paths);
}

// Appends the paths that pending lacks, ignoring case, and tells whether it added at least one. A
// repeat within paths is dropped as well, since the search covers entries pushed earlier in the
// same call.
bool QueuePendingPaths(std::vector<std::u16string>& pending,
                       const std::vector<std::u16string>& paths) {
  bool added = false;
  for (const std::u16string& path : paths) {
    bool present = false;
    for (const std::u16string& p : pending) {
      if (p.size() == path.size() && EqualsNoCase(p, path)) {
        present = true;
        break;
      }
    }
    if (!present) {
      pending.push_back(path);
      added = true;
    }
  }
  return added;
}

std::string InstanceFolder() {
  std::string folder;
  return zsys::PrivateRuntimeFolder("zelvo", &folder) ? folder : std::string();
}

// The listening side: one thread polling the socket and every open connection; each connection
// has 1 s (on zsys::Clock) to deliver its whole message.
class Receiver {
 public:
  Receiver(int listenFd, SingleInstance::DeliverFn deliver, SingleInstance::PeerUidFn peerUid)
      : listenFd_(listenFd), deliver_(std::move(deliver)), peerUid_(std::move(peerUid)) {
    ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK);
    // Started in the body, after the members are set, because Run uses them at once.
    thread_ = std::thread([this] { Run(); });
  }
  // Joins the listening thread, so it must not run on that thread, for instance from inside the
  // deliver callback. The byte in the wake pipe ends a poll in progress without waiting for its
  // tick. The descriptors are closed only after the join, when Run no longer uses them.
  ~Receiver() {
    stop_.store(true);
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
    for (Connection& c2 : connections_) ::close(c2.fd);
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

 private:
  struct Connection {
    int fd;
    int64_t deadlineMs;
    std::string bytes;
  };

  // The poll list is built anew each round because connections come and go. The wake byte is not
  // read, since it is written only once stop_ is set and the loop ends then.
  void Run() {
    while (!stop_.load()) {
      std::vector<pollfd> fds;
      fds.push_back({wake_[0], POLLIN, 0});
      fds.push_back({listenFd_, POLLIN, 0});
      for (const Connection& c : connections_) fds.push_back({c.fd, POLLIN, 0});
      const int n = ::poll(fds.data(), fds.size(), kPollTickMs);
      if (n < 0 && errno != EINTR) break;
      if (stop_.load()) break;
      const int64_t now = zsys::Clock::Instance().NowMs();
      if (fds[1].revents & POLLIN) Accept(now);
      std::vector<Connection> kept;
      for (size_t i = 0; i < connections_.size(); ++i) {
        Connection& c = connections_[i];
        if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) {
          if (!ReadFrom(c)) {
            ::close(c.fd);
            continue;
          }
        } else if (now >= c.deadlineMs) {
          RuntimeLog::Instance().WriteLine("instance: dropped a silent hand-off peer");
          ::close(c.fd);
          continue;
        }
        kept.push_back(std::move(c));
      }
      connections_ = std::move(kept);
    }
  }

  // Takes one connection per round; others still waiting make the next poll report the socket
  // again. The accepted socket is non-blocking so that one slow peer cannot hold up the thread in
  // recv.
  void Accept(int64_t now) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // A peerUid callback, when given, replaces the kernel's answer.
    const int64_t uid = peerUid_ ? peerUid_(fd) : KernelPeerUid(fd);
    if (uid != static_cast<int64_t>(::getuid())) {
      RuntimeLog::Instance().Printf("instance: refused a hand-off from user %lld",
                                    static_cast<long long>(uid));
      ::close(fd);
      return;
    }
    connections_.push_back({fd, now + kPeerTimeoutMs, {}});
  }

  // False when the connection is finished (answered, refused or closed).
  bool ReadFrom(Connection& c) {
    char buffer[16384];
    // Reads until the socket is drained. A message may arrive in pieces, so the bytes stay in the
    // connection and true asks for another round.
    while (true) {
      const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;
      c.bytes.append(buffer, static_cast<size_t>(n));
      if (c.bytes.size() >= kHeaderBytes) {
        const uint32_t length = GetU32(std::string_view(c.bytes).substr(4));
        // Judged as soon as the header is there, so an oversized length is refused without
        // collecting its body.
        if (GetU32(c.bytes) != kHandOffTag || length > kMaxMessageBytes) {
          RuntimeLog::Instance().WriteLine("instance: refused a hand-off message (tag or size)");
          return false;
        }
        if (c.bytes.size() > kHeaderBytes + length) return false;
        if (c.bytes.size() == kHeaderBytes + length) {
          std::vector<std::u16string> paths;
          if (!ParseHandOffMessage(c.bytes, &paths)) {
            RuntimeLog::Instance().WriteLine("instance: refused a hand-off message (paths)");
            return false;
          }
          // Runs on the listening thread and before the answer, so an acknowledged sender knows
          // that the callback has returned. A slow callback delays the answer and the other
          // connections.
          deliver_(std::move(paths));
          SendAll(c.fd, std::string_view(&kAck, 1));
          return false;
        }
      }
    }
  }

  int listenFd_;
  int wake_[2] = {-1, -1};
  SingleInstance::DeliverFn deliver_;
  SingleInstance::PeerUidFn peerUid_;
  std::vector<Connection> connections_;  // listening thread only
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// If no folder is given and InstanceFolder finds none either, folder_ stays empty and Acquire
// reports kNoProtection.
SingleInstance::SingleInstance(std::string folder)
    : folder_(folder.empty() ? InstanceFolder() : std::move(folder)) {}

SingleInstance::~SingleInstance() { Release(); }

std::string SingleInstance::SocketPath() const { return folder_ + "/instance.sock"; }

// The lock belongs to the open descriptor and the kernel drops it when the process ends, so a lock
// file left behind does not block the next start. O_CLOEXEC keeps a started program from
// inheriting the descriptor and with it the lock.
bool SingleInstance::TryLock() {
  if (lockFd_ >= 0) return true;
  const std::string path = folder_ + "/instance.lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockMode);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

// True only when the whole message went out and the answer byte came back. A receiver that refuses
// closes without answering, so recv returns 0 and the result is false.
bool SingleInstance::SendTo(const std::string& message) {
  sockaddr_un addr {};
  if (!MakeSocketAddress(SocketPath(), &addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            SendAll(fd, message);
  if (ok) {
    // The answer comes once the receiver copied the paths.
    pollfd p{fd, POLLIN, 0};
    char answer = 0;
    ok = ::poll(&p, 1, static_cast<int>(kLockWaitMs)) == 1 && ::recv(fd, &answer, 1, 0) == 1 &&
         answer == kAck;
  }
  ::close(fd);
  return ok;
}

AcquireResult SingleInstance::Acquire(const std::vector<std::u16string>& paths) {
  if (folder_.empty()) return AcquireResult::kNoProtection;
  if (TryLock()) return AcquireResult::kFirstInstance;
  {
    const std::string path = folder_ + "/instance.lock";
    struct stat st {};
    // Without a lock file TryLock could not even create one, so there is no other instance to talk
    // to. If it exists, another process is taken to hold it.
    if (::lstat(path.c_str(), &st) != 0) return AcquireResult::kNoProtection;
  }
  zsys::Clock& clock = zsys::Clock::Instance();
  const std::string message = BuildHandOffMessage(paths);
  const int64_t start = clock.NowMs();
  // The holder may have the lock but not yet listen, so sending is retried until kWindowWaitMs has
  // passed. The time is checked after the attempt, so at least one is made.
  while (true) {
    if (SendTo(message)) return AcquireResult::kHandedOver;
    if (clock.NowMs() - start >= kWindowWaitMs) break;
    clock.SleepForMs(kRetryMs);
  }
  const int64_t lockStart = clock.NowMs();
  // Nobody answered, so the holder may be shutting down; if it lets go of the lock within
  // kLockWaitMs, this process becomes the first instance.
  while (true) {
    if (TryLock()) return AcquireResult::kFirstInstance;
    if (clock.NowMs() - lockStart >= kLockWaitMs) return AcquireResult::kHandOffFailed;
    clock.SleepForMs(kRetryMs);
  }
}

bool SingleInstance::Listen(DeliverFn deliver, PeerUidFn peerUid) {
  // The lock must be held, as the socket path is removed below and could otherwise belong to a
  // running instance. A second call while listening is refused.
  if (lockFd_ < 0 || receiver_) return false;
  sockaddr_un addr {};
  const std::string path = SocketPath();
  if (!MakeSocketAddress(path, &addr)) return false;
  ::unlink(path.c_str());  // stale: only the lock holder gets here
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    ::close(fd);
    return false;
  }
  receiver_ = std::make_unique<Receiver>(fd, std::move(deliver), std::move(peerUid));
  return true;
}

// The order matters: the thread ends and the socket path goes while the lock is still held, so the
// next holder's new socket cannot be removed by mistake. The lock file itself stays. Calling it
// again does nothing, which the destructor relies on.
void SingleInstance::Release() {
  if (receiver_) {
    receiver_.reset();
    ::unlink(SocketPath().c_str());
  }
  if (lockFd_ >= 0) {
    ::flock(lockFd_, LOCK_UN);
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

}  // namespace instance
