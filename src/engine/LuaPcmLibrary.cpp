/*
 * Gives PCM effect scripts indexed access to the audio block and a set of native DSP functions
 * that work on Lua number tables or on the block itself. A table function claims the shared
 * scratch, copies its input tables into float buffers, computes there, writes the results back
 * into the caller's tables and releases the scratch. While the scratch is held, argument failures
 * found here are raised through helpers that clear the busy flag first, because a Lua error skips
 * the rest of the function. The two functions that take the block change its samples in place, and
 * only the filter bank among them needs scratch. The host registers the userdata type and the
 * engine table with a scratch that has to outlive the interpreter's use of them.
 */
#include "engine/LuaPcmLibrary.h"

#include <cmath>
#include <cstdarg>

#include "engine/FloatFft.h"

namespace {

const char kPcmRange[] = "pcm index out of range";

// --- The PCM userdata ------------------------------------------------------------------------

int PcmUserdataIndex(lua_State* L) {
  auto* v = static_cast<LuaPcmView*>(luaL_checkudata(L, 1, kLuaPcmType));
  const lua_Integer i = luaL_checkinteger(L, 2);
  // Script indices start at 1, so a view of 4 floats accepts 1 to 4 and index 4 reads data[3]. A
  // view without data refuses every index.
  if (!v->data || i < 1 || i > v->length) return luaL_error(L, kPcmRange);
  lua_pushnumber(L, v->data[i - 1]);
  return 1;
}

int PcmUserdataNewIndex(lua_State* L) {
  auto* v = static_cast<LuaPcmView*>(luaL_checkudata(L, 1, kLuaPcmType));
  const lua_Integer i = luaL_checkinteger(L, 2);
  if (!v->data || i < 1 || i > v->length) return luaL_error(L, kPcmRange);
  const auto x = static_cast<float>(luaL_checknumber(L, 3));
  // NaN and infinity are stored as silence, so a script's bad arithmetic does not reach the block
  // through this path.
  v->data[i - 1] = std::isfinite(x) ? x : 0.0f;
  return 0;
}

int PcmUserdataLen(lua_State* L) {
  auto* v = static_cast<LuaPcmView*>(luaL_checkudata(L, 1, kLuaPcmType));
  lua_pushinteger(L, v->length);
  return 1;
}

// --- Helpers that release the scratch before they raise -----------------------------------

LuaPcmScratch* ScratchOf(lua_State* L) {
  // Upvalue 1 is the light userdata that RegisterLuaEngineTable attaches to each engine function;
  // this works only inside those functions.
  return static_cast<LuaPcmScratch*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Raises a formatted error with the script position in front and does not return, which is why
// callers go on without a return statement. The flag is cleared and the argument list ended first,
// as nothing after lua_error runs.
int Raise(lua_State* L, LuaPcmScratch* s, const char* format, ...) {
  s->busy = false;
  va_list args;
  va_start(args, format);
  luaL_where(L, 1);
  lua_pushvfstring(L, format, args);
  va_end(args);
  lua_concat(L, 2);
  return lua_error(L);
}

// Takes the scratch for the running function; raises when a metamethod of an argument re-entered.
LuaPcmScratch* Acquire(lua_State* L, const char* name) {
  LuaPcmScratch* s = ScratchOf(L);
  // Uses luaL_error rather than Raise: the flag belongs to the outer call, and clearing it here
  // would open that call's scratch to the next nested one.
  if (s->busy) luaL_error(L, "%s: called while another engine function runs", name);
  s->busy = true;
  return s;
}

void CheckTable(lua_State* L, LuaPcmScratch* s, int idx) {
  if (lua_type(L, idx) == LUA_TTABLE) return;
  // Released first because luaL_checktype leaves the function by raising; it is called only for
  // its standard argument message.
  s->busy = false;
  luaL_checktype(L, idx, LUA_TTABLE);
}

float CheckNumber(lua_State* L, LuaPcmScratch* s, int idx) {
  int ok = 0;
  // lua_tonumberx also accepts numeric strings such as "0.5". It reports failure instead of
  // raising, which leaves time to release the scratch.
  const lua_Number v = lua_tonumberx(L, idx, &ok);
  if (!ok) {
    s->busy = false;
    luaL_checknumber(L, idx);
  }
  return static_cast<float>(v);
}

float OptNumber(lua_State* L, LuaPcmScratch* s, int idx, float def) {
  if (lua_isnoneornil(L, idx)) return def;
  return CheckNumber(L, s, idx);
}

// Reads a number table into buf (as floats) and returns its length; the data is buf's.
int32_t ReadFloatTable(lua_State* L, LuaPcmScratch* s, int idx, PoolBuf& buf) {
  // A plain table is required, but its metamethods are honoured: the length may come from __len
  // and elements from __index.
  CheckTable(L, s, idx);
  const lua_Integer n = luaL_len(L, idx);
  if (n < 1) Raise(L, s, "empty table");
  // Checked before reserving, since __len can return any integer. The largest accepted table takes
  // 1048576 x 4 bytes, or 4 MiB.
  if (n > kLuaTableMax) Raise(L, s, "table longer than %d", static_cast<int>(kLuaTableMax));
  if (!buf.Reserve(static_cast<uint64_t>(n) * sizeof(float))) Raise(L, s, "not enough memory");
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_geti(L, idx, i);
    int ok = 0;
    const lua_Number v = lua_tonumberx(L, -1, &ok);
    lua_pop(L, 1);
    // A hole in the table reads as nil and ends up here too; the reported index is the script's
    // own, starting at 1.
    if (!ok) Raise(L, s, "table[%d] not a number", static_cast<int>(i));
    // A metamethod may have grown the buffer from a nested call; the pointer is taken afresh.
    reinterpret_cast<float*>(buf.data)[i - 1] = static_cast<float>(v);
  }
  return static_cast<int32_t>(n);
}

// The pointer holds only until the buffer grows, so callers take it after their last read or
// reserve.
float* Floats(PoolBuf& buf) { return reinterpret_cast<float*>(buf.data); }

bool Reserve(PoolBuf& buf, int64_t floats) {
  return buf.Reserve(static_cast<uint64_t>(floats) * sizeof(float));
}

// Overwrites elements 1 to n and leaves a longer table's tail as it was. lua_seti may run
// __newindex, so callers keep the scratch claimed until the writing is done.
void WriteFloatTable(lua_State* L, int idx, const PoolBuf& buf, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    lua_pushnumber(L, reinterpret_cast<const float*>(buf.data)[i]);
    lua_seti(L, idx, i + 1);
  }
}

// A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8 and is
// refused.
bool IsFftLength(int64_t n) { return n >= 4 && n <= kLuaFftMax && (n & (n - 1)) == 0; }

// --- engine.* --------------------------------------------------------------------------------

int ComplexFft(lua_State* L, bool inverse) {
  const char* name = inverse ? "engine.ifft" : "engine.fft";
  LuaPcmScratch* s = Acquire(L, name);
  // Both tables are read completely before either is written, so a length or type error leaves the
  // script's data unchanged.
  const int32_t n = ReadFloatTable(L, s, 1, s->a);
  const int32_t m = ReadFloatTable(L, s, 2, s->b);
  if (n != m) Raise(L, s, "%s: re/im length mismatch", name);
  if (!IsFftLength(n)) Raise(L, s, "%s: length must be power of 2 in [4,%d]", name, kLuaFftMax);
  FftInPlace(Floats(s->a), Floats(s->b), n, inverse);
  WriteFloatTable(L, 1, s->a, n);
  WriteFloatTable(L, 2, s->b, n);
  s->busy = false;
  return 0;
}

int EngineFft(lua_State* L) { return ComplexFft(L, false); }
int EngineIfft(lua_State* L) { return ComplexFft(L, true); }

int EngineRfft(lua_State* L) {
  LuaPcmScratch* s = Acquire(L, "engine.rfft");
  const int32_t n = ReadFloatTable(L, s, 1, s->a);
  if (!IsFftLength(n)) Raise(L, s, "engine.rfft: #x must be power of 2 in [4,%d]", kLuaFftMax);
  // The output tables are checked before the transform, so a wrong argument fails before anything
  // is written.
  CheckTable(L, s, 2);
  CheckTable(L, s, 3);
  if (!Reserve(s->b, n) || !Reserve(s->c, n)) Raise(L, s, "not enough memory");
  RealFft(Floats(s->a), Floats(s->b), Floats(s->c), n);
  // A real signal's spectrum is fixed by its first n/2+1 bins: n = 8 writes 5 values to each
  // table.
  WriteFloatTable(L, 2, s->b, n / 2 + 1);
  WriteFloatTable(L, 3, s->c, n / 2 + 1);
  s->busy = false;
  return 0;
}

int EngineIrfft(lua_State* L) {
  LuaPcmScratch* s = Acquire(L, "engine.irfft");
  const int32_t m = ReadFloatTable(L, s, 1, s->a);
  const int32_t mi = ReadFloatTable(L, s, 2, s->b);
  if (m != mi || m < 3) Raise(L, s, "engine.irfft: re/im must be equal length >= 3 (N/2+1)");
  // Inverts the n/2+1 bin count: 5 bins give n = 8, while 4 bins give 6, which the power-of-two
  // test below refuses. The minimum of 3 bins gives the shortest length, 4.
  const int64_t n = 2 * static_cast<int64_t>(m - 1);
  if ((n & (n - 1)) != 0 || n > kLuaFftMax) Raise(L, s, "engine.irfft: implied N invalid");
  CheckTable(L, s, 3);
  if (!Reserve(s->a, n) || !Reserve(s->b, n) || !Reserve(s->c, n)) Raise(L, s, "not enough memory");
  InverseRealFft(Floats(s->a), Floats(s->b), Floats(s->c), static_cast<int32_t>(n));
  WriteFloatTable(L, 3, s->c, static_cast<int32_t>(n));
  s->busy = false;
  return 0;
}

int EngineVscale(lua_State* L) {
  LuaPcmScratch* s = Acquire(L, "engine.vscale");
  const int32_t n = ReadFloatTable(L, s, 1, s->a);
  const float k = CheckNumber(L, s, 2);
  float* x = Floats(s->a);
  for (int32_t i = 0; i < n; ++i) x[i] *= k;
  WriteFloatTable(L, 1, s->a, n);
  s->busy = false;
  return 0;
}

// The result replaces the first table; the second is only read.
int VectorOp(lua_State* L, bool multiply) {
  const char* name = multiply ? "engine.vmul" : "engine.vadd";
  LuaPcmScratch* s = Acquire(L, name);
  const int32_t n = ReadFloatTable(L, s, 1, s->a);
  const int32_t m = ReadFloatTable(L, s, 2, s->b);
  if (n != m) Raise(L, s, "%s: length mismatch", name);
  float* a = Floats(s->a);
  const float* b = Floats(s->b);
  for (int32_t i = 0; i < n; ++i) a[i] = multiply ? a[i] * b[i] : a[i] + b[i];
  WriteFloatTable(L, 1, s->a, n);
  s->busy = false;
  return 0;
}

int EngineVmul(lua_State* L) { return VectorOp(L, true); }
int EngineVadd(lua_State* L) { return VectorOp(L, false); }

int EngineSpecGain(lua_State* L) {
  LuaPcmScratch* s = Acquire(L, "engine.spec_gain");
  const int32_t n = ReadFloatTable(L, s, 1, s->a);
  const int32_t ni = ReadFloatTable(L, s, 2, s->b);
  const int32_t ng = ReadFloatTable(L, s, 3, s->c);
  if (n != ni) Raise(L, s, "engine.spec_gain: re/im length mismatch");
  float* re = Floats(s->a);
  float* im = Floats(s->b);
  const float* g = Floats(s->c);
  // One gain per bin is applied directly, and in this case the length need not be a power of two.
  if (ng == n) {
    for (int32_t k = 0; k < n; ++k) {
      re[k] *= g[k];
      im[k] *= g[k];
    }
  } else {
    if (n < 4 || (n & (n - 1)) != 0 || ng != n / 2 + 1)
      Raise(L, s, "engine.spec_gain: gain length must be #re or #re/2+1");
    for (int32_t k = 0; k <= n / 2; ++k) {
      re[k] *= g[k];
      im[k] *= g[k];
      // A half-length gain list also drives the mirrored upper bins. With n = 8, gains 1 to 3
      // apply to bins 7, 6 and 5 as well; bins 0 and 4 have no mirror and are scaled once.
      if (k > 0 && k < n / 2) {
        re[n - k] *= g[k];
        im[n - k] *= g[k];
      }
    }
  }
  WriteFloatTable(L, 1, s->a, n);
  WriteFloatTable(L, 2, s->b, n);
  s->busy = false;
  return 0;
}

// Frames of a pcm view that hold frames x channels samples, compared without multiplying (the
// product of two script integers can overflow).
bool HoldsFrames(const LuaPcmView* v, lua_Integer frames, lua_Integer channels) {
  // Callers check channels >= 1 first, as this divides by it. The division rounds down: 7 floats
  // in 2 channels hold 3 whole frames.
  return frames <= v->length / channels;
}

// Reads a field of the table on top of the stack and leaves the stack as it was; a missing or
// non-numeric field gives the default.
float FieldOr(lua_State* L, const char* key, float def) {
  lua_getfield(L, -1, key);
  int ok = 0;
  const lua_Number v = lua_tonumberx(L, -1, &ok);
  lua_pop(L, 1);
  return ok ? static_cast<float>(v) : def;
}

// Runs gain, a bank of biquads per channel and a peak limiter over the block. Filter settings and
// memory are copied from filters[band][channel] into the bank, so the sample loop makes no Lua
// calls; afterwards the memory goes back to the tables and the limiter gain is returned.
int EngineBiquadProcess(lua_State* L) {
  auto* pcm = static_cast<LuaPcmView*>(luaL_checkudata(L, 1, kLuaPcmType));
  const lua_Integer frames = luaL_checkinteger(L, 2);
  const lua_Integer channels = luaL_checkinteger(L, 3);
  luaL_checktype(L, 4, LUA_TTABLE);
  const auto gain = static_cast<float>(luaL_checknumber(L, 5));
  auto env = static_cast<float>(luaL_checknumber(L, 6));
  const auto attack = static_cast<float>(luaL_checknumber(L, 7));
  const auto release = static_cast<float>(luaL_checknumber(L, 8));
  // Claimed only after the luaL_check calls, which raise without clearing the flag.
  LuaPcmScratch* s = Acquire(L, "engine.biquad_process");
  if (!pcm->data) Raise(L, s, "engine.biquad_process: invalid pcm");
  // The channel limit keeps the bank index and the frame array in bounds, and the lower limit
  // keeps HoldsFrames from dividing by zero.
  if (frames < 0 || channels < 1 || channels > kLuaBiquadMaxChannels)
    Raise(L, s, "engine.biquad_process: bad frames/channels");
  if (!HoldsFrames(pcm, frames, channels))
    Raise(L, s, "engine.biquad_process: pcm shorter than frames*channels");
  const lua_Integer bandsLen = luaL_len(L, 4);
  if (bandsLen > kLuaBiquadMaxBands) Raise(L, s, "engine.biquad_process: too many bands");
  // A negative length from __len counts as no bands; the gain and limiter still run.
  const auto bands = static_cast<int32_t>(bandsLen < 0 ? 0 : bandsLen);
  const auto ch = static_cast<int32_t>(channels);
  for (int32_t b = 0; b < bands; ++b) {
    if (lua_geti(L, 4, b + 1) != LUA_TTABLE)
      Raise(L, s, "engine.biquad_process: filters[%d] not a table", b + 1);
    for (int32_t c = 0; c < ch; ++c) {
      if (lua_geti(L, -1, c + 1) != LUA_TTABLE)
        Raise(L, s, "engine.biquad_process: filters[%d][%d] not a table", b + 1, c + 1);
      // Rows are always kLuaBiquadMaxChannels wide, whatever the channel count: band 2, channel 1
      // is record 17. The record is reset because the bank still holds the previous call's values.
      LuaBiquadRecord& f = s->bank[b * kLuaBiquadMaxChannels + c];
      f = LuaBiquadRecord{};
      lua_getfield(L, -1, "bypass");
      const bool bypass = lua_toboolean(L, -1);
      lua_pop(L, 1);
      // A bypassed filter stays inactive, so the sample loop skips it and the write-back leaves
      // its z1 and z2 alone.
      if (!bypass) {
        // The defaults pass the signal unchanged, so a table without coefficients has no effect.
        f.b0 = FieldOr(L, "b0", 1.0f);
        f.b1 = FieldOr(L, "b1", 0.0f);
        f.b2 = FieldOr(L, "b2", 0.0f);
        f.a1 = FieldOr(L, "a1", 0.0f);
        f.a2 = FieldOr(L, "a2", 0.0f);
        f.z1 = FieldOr(L, "z1", 0.0f);
        f.z2 = FieldOr(L, "z2", 0.0f);
        f.active = true;
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }

  float* data = pcm->data;
  float frame[kLuaBiquadMaxChannels];
  for (lua_Integer i = 0; i < frames; ++i) {
    float* p = data + i * ch;
    float peak = 0.0f;
    for (int32_t c = 0; c < ch; ++c) {
      // A NaN or infinite sample enters as 0; otherwise it would stay in z1 and z2 and spoil the
      // samples that follow.
      float x = std::isfinite(p[c]) ? p[c] * gain : 0.0f;
      for (int32_t b = 0; b < bands; ++b) {
        LuaBiquadRecord& f = s->bank[b * kLuaBiquadMaxChannels + c];
        if (!f.active) continue;
        // Transposed direct form II: z1 and z2 carry the state, and the coefficients are taken as
        // already divided by a0. The order matters, as z1 needs the old z2.
        const float y = f.b0 * x + f.z1;
        f.z1 = f.b1 * x - f.a1 * y + f.z2;
        f.z2 = f.b2 * x - f.a2 * y;
        x = y;
      }
      frame[c] = x;
      peak = std::fmax(peak, std::fabs(x));
    }
    // The peak spans all channels, so they share one gain and keep their balance. With env = 1 and
    // peak = 1.96 the target is 0.5, and an attack of 0.5 moves env to 0.75. Once peak * env is at
    // most 0.98 the target is 1 and env moves by release.
    const float target = (peak * env > 0.98f && peak > 1e-9f) ? 0.98f / peak : 1.0f;
    env += (target - env) * (target < env ? attack : release);
    for (int32_t c = 0; c < ch; ++c) {
      const float y = env * frame[c];
      // The gain approaches its target gradually, so early peaks can still exceed full scale; they
      // are clipped here.
      p[c] = std::isfinite(y) ? std::fmin(1.0f, std::fmax(-1.0f, y)) : 0.0f;
    }
  }

  for (int32_t b = 0; b < bands; ++b) {
    lua_geti(L, 4, b + 1);
    for (int32_t c = 0; c < ch; ++c) {
      const LuaBiquadRecord& f = s->bank[b * kLuaBiquadMaxChannels + c];
      // lua_geti runs, and pushes a value, only for an active filter, which is why the pop below
      // has the same condition.
      if (f.active && lua_geti(L, -1, c + 1) == LUA_TTABLE) {
        lua_pushnumber(L, f.z1);
        lua_setfield(L, -2, "z1");
        lua_pushnumber(L, f.z2);
        lua_setfield(L, -2, "z2");
      }
      if (f.active) lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  s->busy = false;
  // The script has to pass this back as argument 6 on the next block, or the limiter gain jumps at
  // the block boundary.
  lua_pushnumber(L, env);
  return 1;
}

// Works directly on the block and never claims the scratch, so plain luaL_error is enough here.
int EngineSoftclip(lua_State* L) {
  auto* pcm = static_cast<LuaPcmView*>(luaL_checkudata(L, 1, kLuaPcmType));
  const lua_Integer frames = luaL_checkinteger(L, 2);
  const lua_Integer channels = luaL_checkinteger(L, 3);
  const auto drive = static_cast<float>(luaL_optnumber(L, 4, 1.0));
  if (!pcm->data) return luaL_error(L, "engine.softclip: invalid pcm");
  if (frames < 0 || channels < 1) return luaL_error(L, "engine.softclip: bad frames/channels");
  if (!HoldsFrames(pcm, frames, channels)) return luaL_error(L, "engine.softclip: pcm too short");
  // Cannot overflow, because HoldsFrames has already bounded the product by the view's length.
  const lua_Integer n = frames * channels;
  for (lua_Integer i = 0; i < n; ++i) {
    const float x = pcm->data[i];
    const float y = std::isfinite(x) ? std::tanh(drive * x) : 0.0f;
    // Needed even for finite samples: an infinite drive times a 0 sample is NaN.
    pcm->data[i] = std::isfinite(y) ? y : 0.0f;
  }
  return 0;
}

int EngineTanh(lua_State* L) {
  LuaPcmScratch* s = Acquire(L, "engine.tanh");
  const int32_t n = ReadFloatTable(L, s, 1, s->a);
  const float drive = OptNumber(L, s, 2, 1.0f);
  float* x = Floats(s->a);
  // Unlike softclip, this has no finite check, so a NaN in the table comes back as NaN.
  for (int32_t i = 0; i < n; ++i) x[i] = std::tanh(drive * x[i]);
  WriteFloatTable(L, 1, s->a, n);
  s->busy = false;
  return 0;
}

// The null entry at the end is what stops luaL_setfuncs.
const luaL_Reg kEngineFunctions[] = {
    {"fft", EngineFft},
    {"ifft", EngineIfft},
    {"rfft", EngineRfft},
    {"irfft", EngineIrfft},
    {"vscale", EngineVscale},
    {"vmul", EngineVmul},
    {"vadd", EngineVadd},
    {"spec_gain", EngineSpecGain},
    {"biquad_process", EngineBiquadProcess},
    {"softclip", EngineSoftclip},
    {"tanh", EngineTanh},
    {nullptr, nullptr},
};

}  // namespace

// luaL_newmetatable files the metatable in the registry under the type name, where luaL_checkudata
// finds it to verify a userdata. Indexing goes through functions that demand an integer key, so
// pcm has no named methods.
void RegisterLuaPcmType(lua_State* L) {
  luaL_newmetatable(L, kLuaPcmType);
  lua_pushcfunction(L, PcmUserdataIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, PcmUserdataNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, PcmUserdataLen);
  lua_setfield(L, -2, "__len");
  lua_pop(L, 1);
}

void RegisterLuaEngineTable(lua_State* L, LuaPcmScratch* scratch) {
  lua_newtable(L);
  lua_pushlightuserdata(L, scratch);
  // All functions share the one upvalue; luaL_setfuncs pops it, which leaves the table on top for
  // lua_setglobal.
  luaL_setfuncs(L, kEngineFunctions, 1);
  lua_setglobal(L, "engine");
}
