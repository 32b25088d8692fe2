#pragma once
// One instance per user. The first process holds an advisory lock on
// $XDG_RUNTIME_DIR/zelvo/instance.lock and listens on a Unix stream socket beside it; a second
// start connects, hands over its paths and ends. A message is the tag 0x5A4C5650 and a byte length
// (both 32-bit, little-endian), then the paths (absolute paths or stream addresses) as their bytes
// (UTF-8, or a file name's own bytes where it is not UTF-8), each followed by a NUL, and one more
// NUL. After that closing NUL a sender may add fields, each a word
// followed by a NUL; readers skip the words they do not know.
//
// The field "confirm" asks for the two-step answer: the receiver says it holds the whole message
// (kReady), the sender, still waiting, says go (kGo), and only then are the paths delivered; a
// sender that gave up meanwhile has its message dropped, so a retry never opens the paths twice.
// A message without it is delivered and answered with kAck at once (older senders).
//
// A list over one message's limits goes as several messages on the same connection: each but the
// last carries the field "more", and the receiver joins their paths into one batch, delivered
// once with the last message's answer. A whole hand-off holds at most kMaxHandOffPaths paths and
// kMaxHandOffBytes bytes of messages in at most kMaxHandOffMessages messages.
//
// Only peers of the same user are heard; a hostile or oversize message is refused, a message of
// ours with the answer kRefused before the close; each peer has one second in all for each
// message (and one more for its go), and at most kMaxWaitingPeers wait at a time, so no peer
// holds up the next one. Expanding and opening the paths is the UI thread's business, later.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace instance {

inline constexpr uint32_t kHandOffTag = 0x5A4C5650;
inline constexpr size_t kMaxMessageBytes = size_t{1} << 20;
inline constexpr size_t kMaxPaths = 10'000;
inline constexpr size_t kMaxPathBytes = 4096;
inline constexpr size_t kMaxHandOffPaths = 100'000;
inline constexpr size_t kMaxHandOffBytes = size_t{16} << 20;
inline constexpr size_t kMaxHandOffMessages = 32;
inline constexpr int64_t kPeerTimeoutMs = 1000;
inline constexpr size_t kMaxWaitingPeers = 8;
inline constexpr int64_t kWindowWaitMs = 2000;  // the sender's wait for a listening instance
inline constexpr int64_t kLockWaitMs = 5000;    // then its wait for the lock
inline constexpr int64_t kAnswerWaitMs = 5000;  // its wait for the answer to one message
inline constexpr int64_t kRetryMs = 40;
// The answers: delivered (one step), ready for the go (two steps), and the sender's go.
inline constexpr char kAck = 1;
inline constexpr char kReady = 2;
inline constexpr char kGo = 3;
// The receiver does not take the hand-off (over a limit, or a path it does not take).
inline constexpr char kRefused = 4;
inline constexpr char kConfirmField[] = "confirm";
inline constexpr char kMoreField[] = "more";
// The receiver's delay before opening handed paths; a later hand-off within it joins the batch.
inline constexpr uint32_t kOpenBatchDelayMs = 350;

// The message for these paths (tag, length, NUL-separated text), asking for the two-step answer;
// with more, one that the next message of the hand-off goes on from.
std::string BuildHandOffMessage(const std::vector<std::u16string>& paths, bool more = false);
// The messages of one hand-off: the paths in order, each message within kMaxPaths paths and
// kMaxMessageBytes; empty when the list is over a hand-off's limits or a path over its own.
std::vector<std::string> BuildHandOffMessages(const std::vector<std::u16string>& paths);
// Reads the text of a message body by the hand-off rules: runs up to each NUL; the first empty
// run (two NULs in a row) ends the list, so does the end of the text. False when a path is over
// the limits or neither absolute nor a stream address (the whole message is
// refused then). confirm (when given) tells whether the fields after the list ask for the
// two-step answer, more whether the hand-off goes on in a next message.
bool ParseHandOffText(std::string_view text, std::vector<std::u16string>* paths,
                      bool* confirm = nullptr, bool* more = nullptr);
// Whole message: tag, length and body; false for another tag, a wrong length or a refused body.
bool ParseHandOffMessage(std::string_view message, std::vector<std::u16string>* paths,
                         bool* confirm = nullptr, bool* more = nullptr);

// Appends paths not yet pending (SamePath) to pending; true when any was added.
// Linear in both lists.
bool QueuePendingPaths(std::vector<std::u16string>& pending,
                       const std::vector<std::u16string>& paths);
// The same with the keys of the pending paths kept by the caller between calls (empty when
// pending is), so a burst of hand-offs stays linear too.
bool QueuePendingPaths(std::vector<std::u16string>& pending,
                       std::unordered_set<std::u16string>& keys,
                       const std::vector<std::u16string>& paths);

// The paths of a hand-off that did not go, for a one-line report: up to three named, a longer
// list as its count, the first three and how many more.
std::string HandOffPathsText(const std::vector<std::u16string>& paths);

// How long the listening thread's poll waits with this many connections open: for ever with
// none (a new peer or the stop wakes it), else one tick so their deadlines are looked at.
int ReceiverPollTimeoutMs(size_t openConnections);

// The per-user folder "zelvo" (0700) under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp; "" when
// none can be had.
std::string InstanceFolder();

class Receiver;

// What a start found.
enum class AcquireResult {
  kFirstInstance,   // this process is the instance (the lock is held)
  kHandedOver,      // another instance took the paths (exit 0)
  kHandOffFailed,   // another instance holds the lock but did not answer (exit 1)
  kHandOffRefused,  // the list is over a hand-off's limits, or the instance refused it (exit 1)
  kNoProtection,    // the lock could not be made: run as an independent instance
};

class SingleInstance {
 public:
  // folder: where the lock and socket live ("" = InstanceFolder()).
  explicit SingleInstance(std::string folder = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock, or hands the paths to the holder: waits up to 2000 ms for its socket, then up
  // to 5000 ms for the lock (clock of zsys::Clock::Instance()).
  AcquireResult Acquire(const std::vector<std::u16string>& paths);

  // First instance only: listens for hand-offs. deliver runs on the listening thread with the
  // copied paths (empty: raise the window) and must only post them on.
  using DeliverFn = std::function<void(std::vector<std::u16string>)>;
  // Which user sent on a connection; the default asks the kernel (SO_PEERCRED). -1: unknown.
  using PeerUidFn = std::function<int64_t(int fd)>;
  bool Listen(DeliverFn deliver, PeerUidFn peerUid = {});
  // Stops listening and releases the lock (shut-down).
  void Release();

  const std::string& Folder() const { return folder_; }
  std::string SocketPath() const;
  bool HoldsLock() const { return lockFd_ >= 0; }

 private:
  enum class Sent { kDelivered, kRefused, kNoAnswer };
  bool TryLock();
  Sent SendTo(const std::vector<std::string>& messages);

  std::string folder_;
  int lockFd_ = -1;
  std::unique_ptr<Receiver> receiver_;
};

}  // namespace instance
