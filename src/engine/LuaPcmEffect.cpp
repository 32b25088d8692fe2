/*
 * Lets a Lua script rewrite blocks of PCM. Load builds a fresh interpreter, runs the script once
 * and notes which callbacks it defines; Process then converts each block to floats, hands them to
 * the script and converts them back if the call succeeds. Configure and Reset pass on format
 * changes and resets. Calls into the callbacks go through RunCallback, which sets a time budget
 * and, on an error, records it and switches the effect off. The public methods take mutex_ for
 * their work, and the private helpers count on it being held.
 */
#include "engine/LuaPcmEffect.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "engine/LuaPcmLibrary.h"
#include "engine/LuaScriptServices.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"

namespace {

constexpr int64_t kMaxBudgetMs = 200;
constexpr int64_t kMinBudgetMs = 10;
constexpr int64_t kMinProcessBudgetMs = 30;
constexpr int64_t kBudgetBlockFactor = 8;  // a block may take eight times its playing time
constexpr int kCollectorStep = 64;
// Scales integers so that the most negative sample becomes -1.0.
constexpr float kS16In = 1.0f / 32768.0f;
constexpr float kS32In = 1.0f / 2147483648.0f;

// Failure keys (foundation/Failure.h).
const char kEmptyScript[] = "error.script.empty";
const char kNewStateFailed[] = "error.script.new_state";
const char kCompileFailed[] = "error.script.compile";
const char kRunFailed[] = "error.script.run";
const char kMissingProcess[] = "error.script.no_process";
const char kCallFailed[] = "lua error";

// Globals of the script the host calls, by LuaPcmEffect::Callback.
constexpr const char* kCallbackNames[] = {"process", "on_configure", "on_reset"};

// Runs in protected mode: [callback index, args...] -> calls the global with the args. Looking the
// global up here keeps a metamethod of the script's globals from raising outside a protected call.
int CallGlobal(lua_State* L) {
  const auto which = static_cast<int>(lua_tointeger(L, 1));
  lua_getglobal(L, kCallbackNames[which]);
  lua_replace(L, 1);
  lua_call(L, lua_gettop(L) - 1, 0);
  return 0;
}

// The error value's text: a string, a number in Lua's own notation, else fallback. Numbers are
// formatted here because converting them on the stack would allocate outside a protected call.
std::string ErrorText(lua_State* L, std::string fallback) {
  // The script's own words: plain text, never read as one of the program's failures.
  if (lua_type(L, -1) == LUA_TSTRING) {
    size_t size = 0;
    // The length is passed along, so text with embedded zeros is kept whole.
    const char* text = lua_tolstring(L, -1, &size);
    return OutsideText(std::string_view(text, size));
  }
  if (lua_type(L, -1) == LUA_TNUMBER) {
    if (lua_isinteger(L, -1)) return std::to_string(lua_tointeger(L, -1));
    return fmt::format("{:.14g}", lua_tonumber(L, -1));
  }
  return fallback;
}

// Turns NaN and infinities into silence, since clamping does not remove a NaN and rounding one to
// an integer has no defined value.
float Finite(float x) { return std::isfinite(x) ? x : 0.0f; }

}  // namespace

struct LuaPcmEffect::ScriptState {
  LuaPcmScratch scratch;  // declared first: outlives the interpreter that points at it
  LuaSandbox sandbox;
  // Registry reference that keeps the pcm userdata from being collected between blocks.
  int pcmRef = LUA_NOREF;
  // Noted once at load. CallGlobal still looks the function up by name on each call, so a script
  // may swap it while running.
  bool hasProcess = false;
  bool hasOnConfigure = false;
  bool hasOnReset = false;
};

LuaPcmEffect::LuaPcmEffect() = default;

LuaPcmEffect::~LuaPcmEffect() {
  std::lock_guard<std::mutex> g(mutex_);
  CloseState();
}

// Does nothing harmful when no script is loaded. It leaves lastError_ and enabled_ alone, so a
// failing Load can store its message first and then close.
void LuaPcmEffect::CloseState() {
  if (state_) {
    lua_State* L = state_->sandbox.L();
    if (L) {
      state_->sandbox.Disarm();
      // The reference is released before the reset below destroys the interpreter it belongs to.
      if (state_->pcmRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, state_->pcmRef);
    }
    state_.reset();
  }
  loaded_ = false;
}

// Automatic collection is kept off after setup, so its pauses do not fall inside a callback. A
// bounded step is done here after the calls instead.
void LuaPcmEffect::CollectorStep() {
  lua_State* L = state_->sandbox.L();
  lua_gc(L, LUA_GCRESTART);
  lua_gc(L, LUA_GCSTEP, kCollectorStep);
  lua_gc(L, LUA_GCSTOP);
}

bool LuaPcmEffect::Load(const std::u16string& path) {
  std::lock_guard<std::mutex> g(mutex_);
  // The old script goes first, so a failed load leaves no script running rather than the previous
  // one.
  CloseState();
  lastError_.clear();
  enabled_ = false;
  scriptPath_.clear();

  const std::string text = ReadScriptFile(path, lastError_);
  if (text.empty()) {
    // An empty text without an error means the file was read but held nothing.
    if (lastError_.empty()) lastError_ = MakeFailure(kEmptyScript);
    return false;
  }
  state_ = std::make_unique<ScriptState>();
  if (!state_->sandbox.Ok()) {
    lastError_ = MakeFailure(kNewStateFailed);
    CloseState();
    return false;
  }
  ScriptState& st = *state_;
  lua_State* L = st.sandbox.L();

  // Libraries, the pcm type, the engine table and the one pcm userdata, in protected mode.
  constexpr lua_CFunction kSetup = [](lua_State* L) -> int {
    auto* s = static_cast<ScriptState*>(lua_touserdata(L, 1));
    s->sandbox.OpenLibraries();
    RegisterLuaPcmType(L);
    RegisterLuaEngineTable(L, &s->scratch);
    auto* view = static_cast<LuaPcmView*>(lua_newuserdatauv(L, sizeof(LuaPcmView), 0));
    *view = LuaPcmView{};
    luaL_setmetatable(L, kLuaPcmType);
    s->pcmRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
  };
  lua_pushcfunction(L, kSetup);
  lua_pushlightuserdata(L, &st);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    // The message must be read before CloseState, because it sits on the stack of the interpreter
    // about to be destroyed.
    lastError_ = ErrorText(L, MakeFailure(kRunFailed));
    CloseState();
    return false;
  }
  lua_gc(L, LUA_GCSTOP);

  // A leading '@' tells Lua that the chunk name is a file name, which is how it then appears in
  // messages.
  std::string chunkName(1, '@');
  chunkName += WideToUtf8(path);
  if (st.sandbox.LoadText(text, chunkName.c_str()) != LUA_OK) {
    lastError_ = ErrorText(L, MakeFailure(kCompileFailed));
    CloseState();
    return false;
  }
  // The script's top level runs here and defines the callbacks, so it has to finish before they
  // are looked up.
  st.sandbox.Arm(kMaxBudgetMs);
  const int rc = lua_pcall(L, 0, 0, 0);
  st.sandbox.Disarm();
  // Lowered after success and failure alike, so a run cut short cannot leave the flag set for the
  // next one.
  st.scratch.busy = false;
  if (rc != LUA_OK) {
    lastError_ = ErrorText(L, MakeFailure(kRunFailed));
    CloseState();
    return false;
  }

  constexpr lua_CFunction kFindCallbacks = [](lua_State* L) -> int {
    auto* s = static_cast<ScriptState*>(lua_touserdata(L, 1));
    // Must keep the order of kCallbackNames, since one index serves both arrays.
    bool* flags[] = {&s->hasProcess, &s->hasOnConfigure, &s->hasOnReset};
    for (size_t i = 0; i < std::size(flags); ++i) {
      *flags[i] = lua_getglobal(L, kCallbackNames[i]) == LUA_TFUNCTION;
      lua_pop(L, 1);
    }
    return 0;
  };
  lua_pushcfunction(L, kFindCallbacks);
  lua_pushlightuserdata(L, &st);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    lastError_ = ErrorText(L, MakeFailure(kRunFailed));
    CloseState();
    return false;
  }
  if (!st.hasProcess) {
    lastError_ = MakeFailure(kMissingProcess);
    CloseState();
    return false;
  }

  scriptPath_ = path;
  enabled_ = true;
  loaded_ = true;
  // The format may already be known from an earlier script or Configure, and then the new script
  // is told at once. Otherwise the call comes when a format arrives.
  if (sampleRate_ >= 1 && channels_ >= 1 && st.hasOnConfigure) {
    lua_pushcfunction(L, CallGlobal);
    lua_pushinteger(L, static_cast<int>(Callback::OnConfigure));
    lua_pushinteger(L, sampleRate_);
    lua_pushinteger(L, channels_);
    if (!CallProtected(Callback::OnConfigure, 2)) {
      // The message from the failed callback stays in lastError_ after the state is gone.
      CloseState();
      enabled_ = false;
      return false;
    }
  }
  CollectorStep();
  return true;
}

void LuaPcmEffect::Unload() {
  std::lock_guard<std::mutex> g(mutex_);
  CloseState();
  enabled_ = false;
  scriptPath_.clear();
  lastError_.clear();
}

void LuaPcmEffect::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> g(mutex_);
  enabled_ = enabled;
}

bool LuaPcmEffect::IsActive() const {
  std::lock_guard<std::mutex> g(mutex_);
  return enabled_ && loaded_ && state_ && state_->hasProcess;
}

std::string LuaPcmEffect::LastError() const {
  std::lock_guard<std::mutex> g(mutex_);
  return lastError_;
}

std::u16string LuaPcmEffect::ScriptPath() const {
  std::lock_guard<std::mutex> g(mutex_);
  return scriptPath_;
}

// Expects the error value on top of the stack and removes it. The effect then stays off until
// SetEnabled or a successful Load turns it on again.
void LuaPcmEffect::TakeError() {
  lua_State* L = state_->sandbox.L();
  lastError_ = ErrorText(L, kCallFailed);
  lua_pop(L, 1);
  enabled_ = false;
}

// Expects CallGlobal, the callback index and nargs arguments on the stack. The index is an
// argument too, hence nargs + 1.
bool LuaPcmEffect::RunCallback(Callback callback, int nargs, int64_t budgetMs) {
  ScriptState& st = *state_;
  lua_State* L = st.sandbox.L();
  st.sandbox.Arm(static_cast<uint64_t>(std::clamp(budgetMs, kMinBudgetMs, kMaxBudgetMs)));
  const int rc = lua_pcall(L, nargs + 1, 0, 0);
  st.sandbox.Disarm();
  st.scratch.busy = false;
  if (rc == LUA_OK) return true;
  TakeError();
  // A timeout in process is always reported with the fixed message. The other callbacks keep their
  // own text if it already mentions a timeout.
  if (st.sandbox.Budget().timedOut &&
      (callback == Callback::Process || lastError_.find("timeout") == std::string::npos))
    lastError_ = kLuaTimeoutMessage;
  return false;
}

bool LuaPcmEffect::CallProtected(Callback callback, int nargs) {
  return RunCallback(callback, nargs, kMaxBudgetMs);
}

// Returns no result; a caller that needs to know whether the script failed looks at enabled_.
void LuaPcmEffect::CallOnConfigure() {
  lua_State* L = state_->sandbox.L();
  lua_pushcfunction(L, CallGlobal);
  lua_pushinteger(L, static_cast<int>(Callback::OnConfigure));
  lua_pushinteger(L, sampleRate_);
  lua_pushinteger(L, channels_);
  CallProtected(Callback::OnConfigure, 2);
  CollectorStep();
}

void LuaPcmEffect::Configure(int32_t sampleRate, int32_t channels) {
  std::lock_guard<std::mutex> g(mutex_);
  // Repeated calls with the same format do not reach the script.
  if (sampleRate == sampleRate_ && channels == channels_) return;
  sampleRate_ = sampleRate;
  channels_ = channels;
  if (state_ && state_->hasProcess && state_->hasOnConfigure && enabled_) CallOnConfigure();
}

void LuaPcmEffect::Reset() {
  std::lock_guard<std::mutex> g(mutex_);
  if (!state_ || !state_->hasProcess || !state_->hasOnReset || !enabled_) return;
  lua_State* L = state_->sandbox.L();
  lua_pushcfunction(L, CallGlobal);
  lua_pushinteger(L, static_cast<int>(Callback::OnReset));
  CallProtected(Callback::OnReset, 0);
  CollectorStep();
}

void LuaPcmEffect::Process(void* pcm, int32_t frames, const AudioOutputFormat& format) {
  if (!pcm || frames < 1) return;
  std::lock_guard<std::mutex> g(mutex_);
  if (!enabled_ || !state_ || !state_->hasProcess || format.channels < 1) return;
  // Catches a format change that did not come through Configure, so the script hears of it before
  // it gets the first block.
  if (format.sampleRate != sampleRate_ || format.channels != channels_) {
    sampleRate_ = format.sampleRate;
    channels_ = format.channels;
    if (state_->hasOnConfigure) {
      CallOnConfigure();
      if (!enabled_) return;
    }
  }
  const int32_t fmt = format.sampleFormat;
  // Blocks in other sample formats pass through unprocessed.
  if (fmt != kPcmS16 && fmt != kPcmS32 && fmt != kPcmFloat) return;
  const int32_t packed = format.channels * PcmBytesPerSample(fmt);
  // Frames with padding are skipped, as the loops below assume samples without gaps. A frameBytes
  // below 1 counts as not given.
  if (format.frameBytes >= 1 && format.frameBytes != packed) return;

  const int64_t n = static_cast<int64_t>(frames) * format.channels;
  // The buffer grows to the largest block seen and is then reused. If it cannot grow, the block is
  // left as it came.
  if (workCapacity_ < n) {
    if (work_.Reserve(static_cast<uint64_t>(n) * sizeof(float))) workCapacity_ = n;
  }
  if (workCapacity_ < n) return;
  if (work_.size < static_cast<uint64_t>(n) * sizeof(float)) return;
  auto* work = reinterpret_cast<float*>(work_.data);
  if (fmt == kPcmS16) {
    const auto* in = static_cast<const int16_t*>(pcm);
    for (int64_t i = 0; i < n; ++i) work[i] = static_cast<float>(in[i]) * kS16In;
  } else if (fmt == kPcmS32) {
    const auto* in = static_cast<const int32_t*>(pcm);
    for (int64_t i = 0; i < n; ++i) work[i] = static_cast<float>(in[i]) * kS32In;
  } else {
    const auto* in = static_cast<const float*>(pcm);
    for (int64_t i = 0; i < n; ++i) work[i] = Finite(in[i]);
  }

  int64_t budget = kMaxBudgetMs;
  if (format.sampleRate >= 1) {
    // 1024 frames at 48000 Hz last 21.3 ms, which allows 170 ms. 128 frames would give 21 ms and
    // are raised to 30, while 4096 would give 682 and are cut to 200.
    const double ms = static_cast<double>(frames) * 1000.0 / format.sampleRate *
                      static_cast<double>(kBudgetBlockFactor);
    budget = std::min<int64_t>(kMaxBudgetMs,
                               std::max<int64_t>(kMinProcessBudgetMs, static_cast<int64_t>(ms)));
  }

  ScriptState& st = *state_;
  lua_State* L = st.sandbox.L();
  lua_pushcfunction(L, CallGlobal);
  lua_pushinteger(L, static_cast<int>(Callback::Process));
  // One userdata is pointed at each new block, so no object is created per call. The raw read runs
  // no metamethods.
  lua_rawgeti(L, LUA_REGISTRYINDEX, st.pcmRef);
  auto* view = static_cast<LuaPcmView*>(lua_touserdata(L, -1));
  view->data = work;
  view->length = n;
  lua_pushinteger(L, frames);
  lua_pushinteger(L, format.channels);
  lua_pushinteger(L, format.sampleRate);
  // The script works on the float copy, so after an error the block still holds its original
  // samples.
  if (RunCallback(Callback::Process, 4, budget)) {
    if (fmt == kPcmS16) {
      auto* out = static_cast<int16_t*>(pcm);
      for (int64_t i = 0; i < n; ++i) {
        // Full scale maps to plus or minus 32767, with 1.0 giving 32767 and -1.0 giving -32767.
        const long v = std::lround(std::clamp(Finite(work[i]), -1.0f, 1.0f) * 32767.0f);
        out[i] = static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
      }
    } else if (fmt == kPcmS32) {
      auto* out = static_cast<int32_t*>(pcm);
      for (int64_t i = 0; i < n; ++i) {
        // Double is needed here because a float cannot hold 2147483647 exactly and would round it
        // up out of range.
        const double x = std::clamp(Finite(work[i]), -1.0f, 1.0f);
        out[i] = static_cast<int32_t>(
            std::clamp<long long>(std::llround(x * 2147483647.0), INT32_MIN, INT32_MAX));
      }
    } else {
      auto* out = static_cast<float*>(pcm);
      // Float output is not clamped, so values beyond 1.0 reach the next stage.
      for (int64_t i = 0; i < n; ++i) out[i] = Finite(work[i]);
    }
  }
  CollectorStep();
}
