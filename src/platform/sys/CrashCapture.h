#pragma once
// Crash capture: handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate stack,
// std::terminate and pure virtual calls. The handlers call back into the owner (the runtime log),
// which must only use the async-signal-safe helpers below: no allocation, no lock, no stdio.

#include <cstddef>
#include <cstdint>

namespace zsys {

// What a signal handler knows about the fault.
struct CrashSignalInfo {
  int signo = 0;
  int code = 0;                // si_code
  uint32_t exceptionCode = 0;  // the signal as a Windows exception code
  const void* faultAddress = nullptr;
  bool hasContext = false;
  uintptr_t ip = 0;
  uintptr_t sp = 0;
  uintptr_t bp = 0;
  const void* ucontext = nullptr;  // ucontext_t of the fault
};

struct CrashHooks {
  void (*onSignal)(const CrashSignalInfo& info) = nullptr;  // then the signal kills the process
  void (*onTerminate)() = nullptr;                          // then abort
  void (*onPureCall)() = nullptr;                           // then abort
};

// Installs the handlers once per process; later calls change nothing and return false.
bool InstallCrashHandlers(const CrashHooks& hooks);

// Loads the unwinder backtrace() needs, as InstallCrashHandlers does. A start that is about to
// load large libraries on another thread calls it first: a library load waits for any other.
void PreloadCrashUnwinder();

// Gives the calling thread an alternate signal stack of its own (freed when the thread ends), so a
// stack overflow on it still reaches the handler. The installing thread has one already.
void EnsureThreadAltStack();

// Windows exception code standing for a signal (0xC0000005 for SIGSEGV, ...).
uint32_t ExceptionCodeForSignal(int signo);

// Fixed-size text buffer for signal handlers: appends never allocate and cut at the capacity.
class SafeText {
 public:
  static constexpr size_t kCapacity = 512;
  SafeText& Add(const char* s);
  SafeText& Add(const char* s, size_t n);
  SafeText& Dec(uint64_t v, int minWidth = 0);
  SafeText& Hex(uint64_t v, int minWidth = 0, bool upper = false);
  SafeText& Ptr(const void* p);  // "0x" and 16 hex digits
  const char* Data() const { return buf_; }
  size_t Size() const { return len_; }
  void Clear() { len_ = 0; }

 private:
  char buf_[kCapacity];
  size_t len_ = 0;
};

// Refreshes the UTC offset that SafeTimestamp uses (call outside signal handlers, e.g. at start).
void PrepareSafeTimestamp();
// Local time "YYYY-MM-DD hh:mm:ss.mmm" without locks or allocation.
void SafeTimestamp(SafeText& out);
uint64_t SafeThreadId();
// Writes all bytes to fd, retrying short writes; errors ignored.
void SafeWriteAll(int fd, const char* data, size_t size);
// Writes registers of the context, a backtrace and /proc/self/maps to fd.
void WriteCrashReport(int fd, const CrashSignalInfo* info);

}  // namespace zsys
