/*
 * Turns fatal signals, std::terminate and pure virtual calls into calls on the hooks given at
 * install, then lets the process die. InstallCrashHandlers loads the unwinder and stores the UTC
 * offset ahead of time, so that little is left to set up once a signal arrives. OnSignal gathers
 * the facts into a CrashSignalInfo for its hook, and WriteCrashReport can print them, building
 * text in a fixed-size SafeText and sending it straight to a descriptor. The handlers serve the
 * whole process, but an alternate signal stack belongs to one thread, so other threads need
 * EnsureThreadAltStack.
 */
#include "platform/sys/CrashCapture.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace zsys {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackBytes = 64 * 1024;
constexpr int kMaxBacktraceFrames = 64;
constexpr int kMsPerSecond = 1000;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerMinute = 60;

struct SignalCode {
  int signo;
  uint32_t code;
};
// The Windows exception codes that mean the same as each crash signal.
constexpr SignalCode kSignalCodes[] = {
    {SIGSEGV, 0xC0000005u},  // access violation
    {SIGBUS, 0xC0000006u},   // in-page error
    {SIGILL, 0xC000001Du},   // illegal instruction
    {SIGFPE, 0xC0000094u},   // integer divide by zero
    {SIGABRT, 0x40000015u},  // fatal application exit
};

std::atomic<bool> g_installed{false};
CrashHooks g_hooks;  // written once before the handlers are installed
// Local time minus UTC, such as 28800 for UTC+8. It is stored ahead because localtime_r may take
// locks or read zone files, which a signal handler must not do; a later change of offset shows
// only after PrepareSafeTimestamp runs again.
std::atomic<long> g_utcOffsetSeconds{0};
// The alternate stack of the thread that installs the handlers; being static, it needs no
// allocation and is there until the process ends.
alignas(16) char g_altStack[kAltStackBytes];

// A thread's own alternate signal stack, released (and unregistered) when the thread ends.
struct ThreadAltStack {
  std::unique_ptr<char[]> memory;
  // The body runs before the member is destroyed, so the kernel is told to drop the stack while
  // its memory still exists. With no memory of its own, the thread's alternate stack came from
  // elsewhere and is left alone.
  ~ThreadAltStack() {
    if (!memory) return;
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
  }
};
thread_local ThreadAltStack t_altStack;

void OnSignal(int signo, siginfo_t* si, void* uctx) {
  CrashSignalInfo info;
  info.signo = signo;
  info.code = si ? si->si_code : 0;
  info.exceptionCode = ExceptionCodeForSignal(signo);
  info.faultAddress = si ? si->si_addr : nullptr;
  info.ucontext = uctx;
#if defined(__x86_64__)
  if (uctx) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(uctx);
    info.hasContext = true;
    info.ip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    info.sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    info.bp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
  }
#elif defined(__aarch64__)
  if (uctx) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(uctx);
    info.hasContext = true;
    info.ip = static_cast<uintptr_t>(uc->uc_mcontext.pc);
    info.sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
    // Register x29 holds the frame pointer in the 64-bit ARM calling convention.
    info.bp = static_cast<uintptr_t>(uc->uc_mcontext.regs[29]);
  }
#endif
  if (g_hooks.onSignal) g_hooks.onSignal(info);
  // Let the default action end the process with the same signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signo, &dfl, nullptr);
  // A signal sent by kill, raise or abort (si_code 0 or below) would not come again by itself, so
  // it is raised anew. It stays blocked while this handler runs and meets the default action on
  // return.
  if (signo == SIGABRT || (si && si->si_code <= 0)) {
    raise(signo);
  }
  // A hardware fault re-executes the faulting instruction and now dies by default action.
}

[[noreturn]] void OnTerminate() {
  if (g_hooks.onTerminate) g_hooks.onTerminate();
  // abort raises SIGABRT, so with the handlers installed OnSignal runs after this hook for the
  // same death.
  std::abort();
}

}  // namespace

// Leaves a thread alone that already has an alternate stack, from here or from other code. When
// registering fails the memory is dropped, so a later call tries again.
void EnsureThreadAltStack() {
  if (t_altStack.memory) return;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  t_altStack.memory.reset(new char[kAltStackBytes]);
  stack_t ss{};
  ss.ss_sp = t_altStack.memory.get();
  ss.ss_size = kAltStackBytes;
  if (sigaltstack(&ss, nullptr) != 0) t_altStack.memory.reset();
}

// A signal outside the table gives 0.
uint32_t ExceptionCodeForSignal(int signo) {
  for (const SignalCode& s : kSignalCodes)
    if (s.signo == signo) return s.code;
  return 0;
}

void PreloadCrashUnwinder() {
  void* frames[2];
  backtrace(frames, 2);
}

bool InstallCrashHandlers(const CrashHooks& hooks) {
  bool expected = false;
  // The exchange lets one caller through; a later call returns false and leaves the first hooks in
  // place.
  if (!g_installed.compare_exchange_strong(expected, true)) return false;
  g_hooks = hooks;
  PrepareSafeTimestamp();
  // backtrace() loads libgcc on first use, which allocates: do it now, not in the handler.
  PreloadCrashUnwinder();

  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof(g_altStack);
  sigaltstack(&ss, nullptr);
  for (int signo : kCrashSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = OnSignal;
    // SA_ONSTACK lets the handler run even when the thread's own stack has overflowed; SA_SIGINFO
    // brings the fault address and the registers.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
  }
  std::set_terminate(OnTerminate);
  return true;
}

SafeText& SafeText::Add(const char* s) { return s ? Add(s, strlen(s)) : *this; }

// Text beyond kCapacity is dropped without notice, so callers with much to say write out and Clear
// between parts.
SafeText& SafeText::Add(const char* s, size_t n) {
  for (size_t i = 0; i < n && len_ < kCapacity; ++i) buf_[len_++] = s[i];
  return *this;
}

// Digits are made lowest first and copied out in reverse: 7 with minWidth 3 fills tmp with 7, 0, 0
// and adds "007". The largest 64-bit value has 20 digits, which tmp holds.
SafeText& SafeText::Dec(uint64_t v, int minWidth) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < minWidth && n < static_cast<int>(sizeof(tmp))) tmp[n++] = '0';
  while (n > 0 && len_ < kCapacity) buf_[len_++] = tmp[--n];
  return *this;
}

SafeText& SafeText::Hex(uint64_t v, int minWidth, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = digits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n < minWidth && n < static_cast<int>(sizeof(tmp))) tmp[n++] = '0';
  while (n > 0 && len_ < kCapacity) buf_[len_++] = tmp[--n];
  return *this;
}

SafeText& SafeText::Ptr(const void* p) {
  Add("0x");
  return Hex(reinterpret_cast<uintptr_t>(p), 16);
}

void PrepareSafeTimestamp() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  g_utcOffsetSeconds.store(local.tm_gmtoff);
}

void SafeTimestamp(SafeText& out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  int64_t secs = static_cast<int64_t>(ts.tv_sec) + g_utcOffsetSeconds.load();
  int64_t days = secs / kSecondsPerDay;
  int64_t rem = secs % kSecondsPerDay;
  // Division rounds towards zero, so a time before 1970 leaves a negative rest: -1 second gives
  // day 0 and -1, put right to day -1 and 86399, which is 23:59:59.
  if (rem < 0) {
    rem += kSecondsPerDay;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian; 400-year eras of 146097 days).
  days += 719468;
  // Years are counted from 1 March, so a leap day falls at the end. For 1970-01-01 days is 719468:
  // era 4, doe 135080, yoe 369, y 1969, doy 306, mp 10, d 1, m 1. January and February belong to
  // the next calendar year, hence the final step to 1970.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  out.Dec(static_cast<uint64_t>(y), 4).Add("-").Dec(static_cast<uint64_t>(m), 2).Add("-");
  out.Dec(static_cast<uint64_t>(d), 2)
      .Add(" ")
      .Dec(static_cast<uint64_t>(rem / kSecondsPerHour), 2)
      .Add(":");
  out.Dec(static_cast<uint64_t>(rem % kSecondsPerHour / kSecondsPerMinute), 2)
      .Add(":")
      .Dec(static_cast<uint64_t>(rem % kSecondsPerMinute), 2);
  out.Add(".").Dec(static_cast<uint64_t>(ts.tv_nsec / 1'000'000 % kMsPerSecond), 3);
}

uint64_t SafeThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An interrupted
// call is repeated; another error ends the attempt, and a negative fd writes nothing.
void SafeWriteAll(int fd, const char* data, size_t size) {
  while (fd >= 0 && size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Each part is written before the next is gathered, so a second failure during the backtrace
// leaves the earlier parts in place. A null info leaves out the signal details and the registers.
void WriteCrashReport(int fd, const CrashSignalInfo* info) {
  SafeText t;
  t.Add("Zelvo crash report\npid=").Dec(static_cast<uint64_t>(getpid()));
  t.Add(" tid=").Dec(SafeThreadId()).Add("\ntime=");
  SafeTimestamp(t);
  t.Add("\n");
  if (info) {
    t.Add("signal=").Dec(static_cast<uint64_t>(info->signo)).Add(" si_code=");
    // The cast to 32 bits keeps a negative code short: -6 prints as 4294967290.
    t.Dec(static_cast<uint64_t>(static_cast<uint32_t>(info->code)));
    t.Add(" exception_code=0x").Hex(info->exceptionCode, 8, true);
    t.Add(" fault_addr=").Ptr(info->faultAddress).Add("\n");
  } else {
    t.Add("no signal information\n");
  }
  SafeWriteAll(fd, t.Data(), t.Size());

#if defined(__x86_64__)
  if (info && info->ucontext) {
    // The order must match the REG_ indices of gregs (REG_R8 is 0, REG_RIP is 16), since i picks
    // both name and value.
    static const char* const kNames[] = {"r8",  "r9",  "r10", "r11", "r12", "r13",
                                         "r14", "r15", "rdi", "rsi", "rbp", "rbx",
                                         "rdx", "rax", "rcx", "rsp", "rip", "eflags"};
    const ucontext_t* uc = static_cast<const ucontext_t*>(info->ucontext);
    t.Clear();
    t.Add("registers:\n");
    SafeWriteAll(fd, t.Data(), t.Size());
    for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i) {
      t.Clear();
      t.Add("  ").Add(kNames[i]).Add("=0x");
      t.Hex(static_cast<uint64_t>(uc->uc_mcontext.gregs[i]), 16).Add("\n");
      SafeWriteAll(fd, t.Data(), t.Size());
    }
  }
#endif

  t.Clear();
  t.Add("backtrace:\n");
  SafeWriteAll(fd, t.Data(), t.Size());
  void* frames[kMaxBacktraceFrames];
  const int n = backtrace(frames, kMaxBacktraceFrames);
  // Writes straight to fd, where backtrace_symbols would allocate its result on a heap that may be
  // damaged.
  if (n > 0) backtrace_symbols_fd(frames, n, fd);

  t.Clear();
  t.Add("maps:\n");
  SafeWriteAll(fd, t.Data(), t.Size());
  // The load addresses listed here turn the backtrace's raw addresses into offsets within each
  // module.
  const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char buf[4096];
    for (;;) {
      const ssize_t r = read(maps, buf, sizeof(buf));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      SafeWriteAll(fd, buf, static_cast<size_t>(r));
    }
    close(maps);
  }
}

}  // namespace zsys

// Pure virtual calls land here instead of the runtime's own handler.
extern "C" void __cxa_pure_virtual() {
  if (zsys::g_hooks.onPureCall) zsys::g_hooks.onPureCall();
  std::abort();
}
