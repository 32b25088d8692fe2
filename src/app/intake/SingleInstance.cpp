/*
 * Lets the first process to lock a file in the runtime folder receive the paths that later starts
 * were given. A later start packs its paths into framed messages and sends them over a Unix stream
 * socket in that folder. The holder's listening thread gathers them per connection and passes them
 * to the deliver function. Listen works only once the lock is held, which Acquire reports as
 * kFirstInstance. The paths are delivered on the sender's go when the last message asks for
 * confirmation, otherwise as soon as that message has been parsed.
 */
#include "app/intake/SingleInstance.h"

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
#include <unordered_set>

#include "foundation/PathText.h"
#include "foundation/RuntimeLog.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "media/NetworkLocations.h"
#include "platform/sys/Clock.h"
#include "platform/sys/RuntimeFolder.h"

namespace instance {

namespace {

constexpr mode_t kLockMode = 0600;
// Four bytes of tag, then four bytes of body length; the length does not count these eight.
constexpr size_t kHeaderBytes = 8;
constexpr int kBacklog = 8;
constexpr int kPollTickMs = 50;  // how often deadlines are looked at (they live on zsys::Clock)

// Low byte first on any host: 0x01020304 goes out as 04 03 02 01.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads four bytes without looking at the size, so callers first make sure that kHeaderBytes are
// there. The cast keeps a byte of 0x80 or above from spreading its sign into the higher bits.
uint32_t GetU32(std::string_view bytes) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return v;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return; without it SIGPIPE could end the process.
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
  // The path and its NUL must both fit in sun_path. A longer path is refused, since a cut one
  // would name another socket.
  if (path.size() >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int64_t KernelPeerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  // The kernel reports the user of the connecting process, so nothing the peer sends can change
  // it. The -1 of a failed call equals no uid once both are compared as 64-bit numbers.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return cred.uid;
}

// Waits (on zsys::Clock, polling the socket every tick) for one byte until the deadline; -1 when
// none came or the peer closed.
int ReceiveByteBy(int fd, int64_t deadlineMs) {
  zsys::Clock& clock = zsys::Clock::Instance();
  while (true) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, kPollTickMs);
    if (n < 0 && errno != EINTR) return -1;
    if (n > 0) {
      char byte = 0;
      const ssize_t got = ::recv(fd, &byte, 1, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return got == 1 ? static_cast<unsigned char>(byte) : -1;
    }
    // Looked at only after a poll that brought nothing, so an answer already in the socket counts
    // even when the deadline has passed. The wait can overrun by about one tick.
    if (clock.NowMs() >= deadlineMs) return -1;
  }
}

}  // namespace

namespace {

// Tag, length and the body of these encoded paths (each with its NUL) and the closing field.
std::string FrameHandOffBody(std::string_view encoded, bool more) {
  const std::string_view field = more ? kMoreField : kConfirmField;
  std::string message;
  message.reserve(kHeaderBytes + encoded.size() + field.size() + 2);
  PutU32(message, kHandOffTag);
  // The 2 is the empty entry's NUL that ends the path list plus the NUL after the field. For the
  // single path "/a" the encoded part is 3 bytes, so the length is 5 plus the field's size.
  PutU32(message, static_cast<uint32_t>(encoded.size() + field.size() + 2));
  message += encoded;
  message += '\0';
  message += field;
  message += '\0';
  return message;
}

constexpr size_t kFieldRoom = 16;  // the closing NUL and the longest field with its NUL

}  // namespace

// Makes one frame and checks no limits; splitting and limits are the work of BuildHandOffMessages.
std::string BuildHandOffMessage(const std::vector<std::u16string>& paths, bool more) {
  std::string encoded;
  for (const std::u16string& path : paths) {
    AppendPathBytes(encoded, path);
    encoded += '\0';
  }
  return FrameHandOffBody(encoded, more);
}

// An empty result means the paths cannot be handed off at all. No paths still gives one message,
// from the last flush, so the two cases stay apart.
std::vector<std::string> BuildHandOffMessages(const std::vector<std::u16string>& paths) {
  if (paths.size() > kMaxHandOffPaths) return {};
  std::vector<std::string> messages;
  std::string encoded;
  size_t count = 0;
  size_t total = 0;
  const auto flush = [&](bool more) {
    messages.push_back(FrameHandOffBody(encoded, more));
    total += messages.back().size();
    encoded.clear();
    count = 0;
  };
  for (const std::u16string& path : paths) {
    const std::string text = PathToBytes(path);
    if (text.size() > kMaxPathBytes) return {};
    // The message is closed before the path that would overfill it, so a path is never split. The
    // 1 is the path's own NUL, and kFieldRoom keeps space for the closing field.
    if (count == kMaxPaths || encoded.size() + text.size() + 1 + kFieldRoom > kMaxMessageBytes)
      flush(true);
    encoded += text;
    encoded += '\0';
    ++count;
  }
  flush(false);
  // The total includes the headers, as the receiver's messageBytes does, so both sides measure a
  // hand-off alike and an oversized one fails before anything is sent.
  if (messages.size() > kMaxHandOffMessages || total > kMaxHandOffBytes) return {};
  return messages;
}

bool ParseHandOffText(std::string_view text, std::vector<std::u16string>* paths, bool* confirm,
                      bool* more) {
  paths->clear();
  if (confirm) *confirm = false;
  if (more) *more = false;
  size_t pos = 0;
  // An empty entry ends the list. In "/a", NUL, "/b", NUL, NUL, field, the loop takes "/a" and
  // "/b" and stops on the third NUL; the fields start one byte later.
  while (pos < text.size() && text[pos] != '\0') {
    size_t end = text.find('\0', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view run = text.substr(pos, end - pos);
    if (paths->size() >= kMaxPaths || run.size() > kMaxPathBytes) {
      paths->clear();
      return false;
    }
    // A name's bytes, UTF-8 or not: the very path that was sent.
    std::u16string wide = PathFromBytes(run);
    // A relative path would be resolved against the receiver's working folder instead of the
    // sender's, so one such entry refuses the whole list. The loop condition rules out an empty
    // run, which makes front() valid.
    if (run.front() != '/' && !MediaSource::IsNetworkUrlText(wide)) {
      paths->clear();
      return false;
    }
    paths->push_back(std::move(wide));
    pos = end + 1;
  }
  // The fields after the list's closing NUL.
  for (pos += 1; pos < text.size();) {
    size_t end = text.find('\0', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view field = text.substr(pos, end - pos);
    // Fields that match neither name are passed over without failing the message.
    if (confirm && field == kConfirmField) *confirm = true;
    if (more && field == kMoreField) *more = true;
    pos = end + 1;
  }
  return true;
}

bool ParseHandOffMessage(std::string_view message, std::vector<std::u16string>* paths,
                         bool* confirm, bool* more) {
  paths->clear();
  if (confirm) *confirm = false;
  if (more) *more = false;
  // The size test must come first: GetU32 and the subtraction below both rely on at least eight
  // bytes.
  if (message.size() < kHeaderBytes || GetU32(message) != kHandOffTag) return false;
  const uint32_t length = GetU32(message.substr(4));
  if (length > kMaxMessageBytes || message.size() - kHeaderBytes != length) return false;
  return ParseHandOffText(message.substr(kHeaderBytes), paths, confirm, more);
}

// Builds the key set afresh on each call; the overload below is for a caller that keeps the set
// between calls.
bool QueuePendingPaths(std::vector<std::u16string>& pending,
                       const std::vector<std::u16string>& paths) {
  std::unordered_set<std::u16string> keys;
  keys.reserve(pending.size() + paths.size());
  for (const std::u16string& p : pending) keys.insert(PathKey(p));
  return QueuePendingPaths(pending, keys, paths);
}

// The set must already hold the key of each pending path. Of several paths with the same key the
// first spelling stays, including repeats within the new paths, and the result tells whether
// anything was added.
bool QueuePendingPaths(std::vector<std::u16string>& pending,
                       std::unordered_set<std::u16string>& keys,
                       const std::vector<std::u16string>& paths) {
  bool added = false;
  for (const std::u16string& path : paths) {
    if (!keys.insert(PathKey(path)).second) continue;
    pending.push_back(path);
    added = true;
  }
  return added;
}

// For the log: five paths read as "5 paths: a, b, c, and 2 more", while up to three are simply
// listed.
std::string HandOffPathsText(const std::vector<std::u16string>& paths) {
  constexpr size_t kNamed = 3;
  if (paths.empty()) return "(no paths)";
  std::string text;
  if (paths.size() > kNamed) text = std::to_string(paths.size()) + " paths: ";
  for (size_t i = 0; i < paths.size() && i < kNamed; ++i)
    text += (i == 0 ? "" : ", ") + WideToUtf8(paths[i]);
  if (paths.size() > kNamed) text += ", and " + std::to_string(paths.size() - kNamed) + " more";
  return text;
}

int ReceiverPollTimeoutMs(size_t openConnections) {
  // With no connection there is no deadline to watch, so poll sleeps until a peer or the wake pipe
  // stirs it.
  return openConnections == 0 ? -1 : kPollTickMs;
}

std::string InstanceFolder() {
  std::string folder;
  return zsys::PrivateRuntimeFolder("zelvo", &folder) ? folder : std::string();
}

// The listening side: one thread polling the socket and every open connection. Each connection
// has one second (on zsys::Clock) in all to deliver its whole message, however it trickles in,
// and, when it asked for the two-step answer, one more for its go; at most kMaxWaitingPeers wait.
class Receiver {
 public:
  Receiver(int listenFd, SingleInstance::DeliverFn deliver, SingleInstance::PeerUidFn peerUid)
      : listenFd_(listenFd), deliver_(std::move(deliver)), peerUid_(std::move(peerUid)) {
    ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK);
    // Started in the body, after pipe2 and with every member built, because Run uses them at once.
    thread_ = std::thread([this] { Run(); });
  }
  ~Receiver() {
    // The flag is set before the byte is written, so the woken thread sees it. The connections are
    // touched only after the join. As deliver_ runs on that thread, it must not destroy the
    // receiver: the thread would join itself.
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
    // The whole message came and kReady went out: the paths wait for the sender's go.
    bool awaitingGo = false;
    std::vector<std::u16string> paths;  // of the hand-off's messages so far
    size_t messages = 0;
    size_t messageBytes = 0;
  };

  void Run() {
    while (!stop_.load()) {
      // Rebuilt on each pass: slot 0 is the wake pipe, slot 1 the listening socket, and connection
      // i has slot i + 2. When a signal interrupts poll, revents stay at their initial 0 and
      // nothing is read.
      std::vector<pollfd> fds;
      fds.push_back({wake_[0], POLLIN, 0});
      fds.push_back({listenFd_, POLLIN, 0});
      for (const Connection& c : connections_) fds.push_back({c.fd, POLLIN, 0});
      const int n = ::poll(fds.data(), fds.size(), ReceiverPollTimeoutMs(connections_.size()));
      if (n < 0 && errno != EINTR) break;
      if (stop_.load()) break;
      const int64_t now = zsys::Clock::Instance().NowMs();
      std::vector<Connection> kept;
      for (size_t i = 0; i < connections_.size(); ++i) {
        Connection& c = connections_[i];
        // What came is read first: a go that waited in the socket while this thread was held
        // up still counts.
        if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) {
          if (!ReadFrom(c)) {
            ::close(c.fd);
            continue;
          }
        }
        // The read above may just have moved the deadline, so a peer whose message completed in
        // this pass is not dropped for its old one.
        if (now >= c.deadlineMs) {
          RuntimeLog::Instance().WriteLine(c.awaitingGo
                                               ? "instance: dropped a hand-off whose sender gave up"
                                               : "instance: dropped a hand-off peer out of time");
          ::close(c.fd);
          continue;
        }
        kept.push_back(std::move(c));
      }
      connections_ = std::move(kept);
      // New peers are taken last because they have no slot in this pass's fds; added earlier, they
      // would break the i + 2 pairing. One is accepted per pass, and poll reports any others
      // again.
      if (fds[1].revents & POLLIN) Accept(now);
    }
  }

  void Accept(int64_t now) {
    // Non-blocking, so that one slow peer cannot hold up the thread that serves them all.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const int64_t uid = peerUid_ ? peerUid_(fd) : KernelPeerUid(fd);
    if (uid != static_cast<int64_t>(::getuid())) {
      RuntimeLog::Instance().Printf("instance: refused a hand-off from user %lld",
                                    static_cast<long long>(uid));
      ::close(fd);
      return;
    }
    if (connections_.size() >= kMaxWaitingPeers) {
      RuntimeLog::Instance().WriteLine("instance: refused a hand-off peer (too many waiting)");
      ::close(fd);
      return;
    }
    connections_.push_back({fd, now + kPeerTimeoutMs, {}, false, {}, 0, 0});
  }

  // A message of ours that is not taken: the sender hears so before the close. -1: finished.
  static int Refuse(Connection& c, const char* why) {
    RuntimeLog::Instance().Printf("instance: refused a hand-off message (%s)", why);
    // The sender reads this byte as Sent::kRefused and stops; a bare close would look like no
    // answer and make it try again.
    SendAll(c.fd, std::string_view(&kRefused, 1));
    return -1;
  }

  // False when the connection is finished (answered, refused or closed).
  bool ReadFrom(Connection& c) {
    char buffer[16384];
    while (true) {
      const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) {
        if (c.awaitingGo)
          RuntimeLog::Instance().WriteLine("instance: dropped a hand-off whose sender gave up");
        return false;
      }
      // After kReady only a single byte counts, the go; it is not part of a framed message.
      if (c.awaitingGo) return TakeGo(c, buffer[0]);
      c.bytes.append(buffer, static_cast<size_t>(n));
      // Each whole message in what came; a next one may have begun in the same read.
      while (c.bytes.size() >= kHeaderBytes) {
        const uint32_t length = GetU32(std::string_view(c.bytes).substr(4));
        if (GetU32(c.bytes) != kHandOffTag) {
          RuntimeLog::Instance().WriteLine("instance: refused a hand-off message (tag)");
          return false;
        }
        // Judged from the header alone, before the body is awaited, so a huge announced length
        // never makes the buffer grow to match.
        if (length > kMaxMessageBytes) {
          Refuse(c, "size");
          return false;
        }
        if (c.bytes.size() < kHeaderBytes + length) break;
        const int outcome = TakeMessage(c, kHeaderBytes + length);
        // 1 goes on to the next message in the buffer. 0 keeps the connection open for its go,
        // which a later poll reports; -1 lets Run close it.
        if (outcome <= 0) return outcome == 0;
      }
    }
  }

  // One whole message at the front of c.bytes: 1 when the hand-off goes on in a next message,
  // 0 when it is waiting for its go, -1 when the connection is finished.
  int TakeMessage(Connection& c, size_t size) {
    const std::string message = c.bytes.substr(0, size);
    c.bytes.erase(0, size);
    std::vector<std::u16string> paths;
    bool confirm = false;
    bool more = false;
    if (!ParseHandOffMessage(message, &paths, &confirm, &more)) return Refuse(c, "paths");
    ++c.messages;
    c.messageBytes += size;
    // The limits hold for the hand-off as a whole, not for each message. An empty message that
    // announces another is refused, as it would extend the deadline without bringing a path.
    if (c.paths.size() + paths.size() > kMaxHandOffPaths || c.messageBytes > kMaxHandOffBytes ||
        c.messages > kMaxHandOffMessages || (more && paths.empty()))
      return Refuse(c, "over a hand-off's limits");
    if (c.paths.empty()) {
      c.paths = std::move(paths);
    } else {
      c.paths.insert(c.paths.end(), std::make_move_iterator(paths.begin()),
                     std::make_move_iterator(paths.end()));
    }
    if (more) {
      // Each message of a long hand-off has its second.
      c.deadlineMs = zsys::Clock::Instance().NowMs() + kPeerTimeoutMs;
      return 1;
    }
    if (!c.bytes.empty()) return -1;  // nothing may follow the last message but the go
    if (!confirm) {
      // Delivered before the kAck, so the sender hears of success only after deliver_ has
      // returned.
      deliver_(std::move(c.paths));
      SendAll(c.fd, std::string_view(&kAck, 1));
      return -1;
    }
    // The sender must still be there to say go; one that gave up has closed its end.
    if (!SendAll(c.fd, std::string_view(&kReady, 1))) {
      RuntimeLog::Instance().WriteLine("instance: dropped a hand-off whose sender gave up");
      return -1;
    }
    c.awaitingGo = true;
    c.deadlineMs = zsys::Clock::Instance().NowMs() + kPeerTimeoutMs;
    return 0;
  }

  bool TakeGo(Connection& c, char answer) {
    // The go gets no reply, since the sender counts the hand-off as delivered once it has sent it.
    // Any other byte discards the paths.
    if (answer == kGo) {
      deliver_(std::move(c.paths));
    } else {
      RuntimeLog::Instance().WriteLine("instance: refused a hand-off message (answer)");
    }
    return false;
  }

  int listenFd_;
  int wake_[2] = {-1, -1};
  SingleInstance::DeliverFn deliver_;
  // When empty, KernelPeerUid is asked instead.
  SingleInstance::PeerUidFn peerUid_;
  std::vector<Connection> connections_;  // listening thread only
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

SingleInstance::SingleInstance(std::string folder)
    : folder_(folder.empty() ? InstanceFolder() : std::move(folder)) {}

SingleInstance::~SingleInstance() { Release(); }

std::string SingleInstance::SocketPath() const { return folder_ + "/instance.sock"; }

bool SingleInstance::TryLock() {
  // An flock belongs to one opening of the file, so opening it again here would collide with this
  // object's own lock.
  if (lockFd_ >= 0) return true;
  const std::string path = folder_ + "/instance.lock";
  // The kernel drops the lock when its holder ends, even by a crash, so a leftover file blocks
  // nobody. O_CLOEXEC keeps a started program from inheriting the descriptor and holding the lock
  // on.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockMode);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

SingleInstance::Sent SingleInstance::SendTo(const std::vector<std::string>& messages) {
  sockaddr_un addr{};
  if (!MakeSocketAddress(SocketPath(), &addr)) return Sent::kNoAnswer;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Sent::kNoAnswer;
  const int64_t deadline = zsys::Clock::Instance().NowMs() + kAnswerWaitMs;
  // Stays kNoAnswer on a failed connect, a broken send, a timeout or an unknown answer, and
  // Acquire then tries again.
  Sent sent = Sent::kNoAnswer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    bool whole = true;
    for (const std::string& message : messages) {
      if (!SendAll(fd, message)) {
        whole = false;
        break;
      }
    }
    // One step (an older receiver delivered already), or two: the go, said while this process
    // still waits, is what makes the receiver act. A refusal may wait even after a failed send.
    const int answer = ReceiveByteBy(fd, deadline);
    if (answer == kRefused) {
      sent = Sent::kRefused;
    } else if (whole &&
               (answer == kAck || (answer == kReady && SendAll(fd, std::string_view(&kGo, 1))))) {
      sent = Sent::kDelivered;
    }
  }
  ::close(fd);
  return sent;
}

AcquireResult SingleInstance::Acquire(const std::vector<std::u16string>& paths) {
  if (folder_.empty()) return AcquireResult::kNoProtection;
  if (TryLock()) return AcquireResult::kFirstInstance;
  {
    const std::string path = folder_ + "/instance.lock";
    struct stat st {};
    // TryLock fails alike when another process holds the lock and when the file cannot be opened.
    // If there is no file at all, no holder can be found through it and waiting would be
    // pointless.
    if (::lstat(path.c_str(), &st) != 0) return AcquireResult::kNoProtection;
  }
  zsys::Clock& clock = zsys::Clock::Instance();
  const std::vector<std::string> messages = BuildHandOffMessages(paths);
  if (messages.empty()) return AcquireResult::kHandOffRefused;
  const int64_t start = clock.NowMs();
  while (true) {
    switch (SendTo(messages)) {
      case Sent::kDelivered:
        return AcquireResult::kHandedOver;
      case Sent::kRefused:
        return AcquireResult::kHandOffRefused;
      case Sent::kNoAnswer:
        break;
    }
    // The holder has the lock before it listens, so an early attempt may find no socket yet. The
    // time is checked after the attempt, so at least one is made.
    if (clock.NowMs() - start >= kWindowWaitMs) break;
    clock.SleepForMs(kRetryMs);
  }
  // Nobody answered in time, but the holder may be on its way out. If its lock comes free, this
  // process becomes the first instance and its paths were not handed over.
  const int64_t lockStart = clock.NowMs();
  while (true) {
    if (TryLock()) return AcquireResult::kFirstInstance;
    if (clock.NowMs() - lockStart >= kLockWaitMs) return AcquireResult::kHandOffFailed;
    clock.SleepForMs(kRetryMs);
  }
}

bool SingleInstance::Listen(DeliverFn deliver, PeerUidFn peerUid) {
  // Without the lock, the unlink below could remove the socket of a running instance.
  if (lockFd_ < 0 || receiver_) return false;
  sockaddr_un addr{};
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
  // The receiver owns the descriptor from here on and closes it in its destructor.
  receiver_ = std::make_unique<Receiver>(fd, std::move(deliver), std::move(peerUid));
  return true;
}

void SingleInstance::Release() {
  // The socket file goes while the lock is still held. Unlocked first, a new instance could
  // already have bound its own socket there, and this unlink would remove it.
  if (receiver_) {
    receiver_.reset();
    ::unlink(SocketPath().c_str());
  }
  if (lockFd_ >= 0) {
    ::flock(lockFd_, LOCK_UN);
    ::close(lockFd_);
    // Makes a second Release, such as the destructor's, do nothing and lets TryLock start afresh.
    lockFd_ = -1;
  }
}

}  // namespace instance
