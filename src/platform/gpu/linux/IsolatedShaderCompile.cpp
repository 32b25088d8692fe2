/*
 * Forks a child that runs CompileSkinShader and carries its answer back over a pipe. The child
 * caps its own address space, compiles, writes a status byte, a length and the payload, and exits.
 * The parent collects the bytes until end of file or the deadline, kills a child that is late,
 * reaps it, and only then judges the reply, because the exit status counts as much as the bytes. A
 * reply is accepted only when the child exited with 0 and the length matches exactly.
 */
#include "platform/gpu/IsolatedShaderCompile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/gpu/HlslCompiler.h"

namespace zgpu {
namespace {

// The child's answer on the pipe: one status byte, a 32-bit length, then the SPIR-V words or the
// message.
constexpr uint8_t kChildOk = 1;
constexpr uint8_t kChildRefused = 2;
// Cuts the child's message and is also part of the parent's bound on a reply, so the two sides
// must agree on it.
constexpr size_t kMaxMessageBytes = 4096;
constexpr size_t kReadChunk = 1u << 16;
constexpr long kPageBytesFallback = 4096;
constexpr int kChildCrashExit = 3;

// A pipe may take only part of a large block, so the rest is offered again. A result of 0 counts
// as failure, which keeps the loop from spinning; a size of 0 succeeds without touching data, as
// an empty message needs.
bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The address space the process holds now (from /proc/self/statm, read without allocating).
uint64_t CurrentAddressSpace() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64] = {};
  const ssize_t n = ::read(fd, text, sizeof(text) - 1);
  ::close(fd);
  if (n <= 0) return 0;
  uint64_t pages = 0;
  // The first number of statm is the total size in pages, and parsing stops at the space after it.
  // With 25600 pages of 4096 bytes the process holds 100 MiB, so the default limit of 512 MiB
  // gives a cap of 612 MiB.
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  return pages * static_cast<uint64_t>(page > 0 ? page : kPageBytesFallback);
}

// Leaves only through _exit, so the parent's exit handlers and buffered output, inherited by the
// fork, do not run or get flushed a second time.
[[noreturn]] void RunChild(int fd, std::string_view source, const std::string& sourceName,
                           const ShaderCompileLimits& limits) {
  // What the child inherits is already mapped; the limit is on what it adds.
  const rlim_t cap = static_cast<rlim_t>(CurrentAddressSpace() + limits.addressSpaceBytes);
  const rlimit as{cap, cap};
  ::setrlimit(RLIMIT_AS, &as);
  std::vector<uint32_t> spirv;
  std::string error;
  bool ok = false;
  try {
    ok = CompileSkinShader(source, sourceName, &spirv, &error);
  } catch (...) {
    ::_exit(kChildCrashExit);  // out of memory inside the compiler: the parent names the limit
  }
  const uint8_t status = ok ? kChildOk : kChildRefused;
  if (!ok && error.size() > kMaxMessageBytes) error.resize(kMaxMessageBytes);
  // Bytes, not words: a module of 1000 words announces 4000.
  const uint32_t length =
      ok ? static_cast<uint32_t>(spirv.size() * 4) : static_cast<uint32_t>(error.size());
  const bool written =
      WriteAll(fd, &status, 1) && WriteAll(fd, &length, sizeof(length)) &&
      WriteAll(fd,
               ok ? static_cast<const void*>(spirv.data()) : static_cast<const void*>(error.data()),
               length);
  ::_exit(written ? 0 : 1);
}

}  // namespace

IsolatedCompileResult CompileSkinShaderIsolated(std::string_view source,
                                                const std::string& sourceName,
                                                const ShaderCompileLimits& limits,
                                                std::vector<uint32_t>* spirv, std::string* error) {
  spirv->clear();
  error->clear();
  int fds[2];
  // O_CLOEXEC keeps the write end out of programs started elsewhere in the process; a stray copy
  // there would hold back the end of file the parent waits for.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *error = "no pipe for the shader compiler";
    return IsolatedCompileResult::Failed;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    *error = "no process for the shader compiler";
    return IsolatedCompileResult::Failed;
  }
  // The child keeps just the write end and never returns from RunChild. The parent closes its own
  // copy of that end, or read would never report end of file.
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(fds[1], source, sourceName, limits);
  }
  ::close(fds[1]);

  // Everything the child writes, until it closes the pipe or the deadline passes.
  std::string reply;
  bool timedOut = false;
  // One fixed point on a steady clock, so a child that answers in small pieces gains no time.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.deadlineMs);
  char chunk[kReadChunk];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond rounds down to 0 and counts as late. Testing it here also
    // keeps a negative timeout, which means waiting forever, away from poll.
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    // A closed write end wakes poll as well; read then returns 0 and the loop ends.
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    const ssize_t n = ::read(fds[0], chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(chunk, static_cast<size_t>(n));
    if (reply.size() > kMaxSkinSpirvBytes + kMaxMessageBytes + 5) break;  // more than allowed
  }
  ::close(fds[0]);
  // Must come before waitpid, which would otherwise wait for a child that may never end.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  if (timedOut) {
    *error = "the shader compiler took longer than " + std::to_string(limits.deadlineMs) +
             " ms and was stopped";
    return IsolatedCompileResult::TimedOut;
  }
  uint32_t length = 0;
  // The size test runs first, so the memcpy stays inside the reply; it also copes with the
  // unaligned position of the length. A payload of 4000 bytes needs a reply of exactly 4005. A
  // signal, kChildCrashExit and a failed write all end here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.size() < 5 ||
      (std::memcpy(&length, reply.data() + 1, sizeof(length)), reply.size() != 5u + length)) {
    *error = "the shader compiler went past " + std::to_string(limits.addressSpaceBytes >> 20) +
             " MiB or failed";
    return IsolatedCompileResult::OutOfLimit;
  }
  if (static_cast<uint8_t>(reply[0]) != kChildOk) {
    error->assign(reply, 5, length);
    if (error->empty()) *error = "the shader compiler refused the source without a message";
    return IsolatedCompileResult::Refused;
  }
  if (length % 4 != 0) {
    *error = "the shader compiler answered a damaged module";
    return IsolatedCompileResult::OutOfLimit;
  }
  spirv->resize(length / 4);
  std::memcpy(spirv->data(), reply.data() + 5, length);
  return IsolatedCompileResult::Ok;
}

}  // namespace zgpu
