#pragma once
// What a PCM effect script sees besides the standard libraries: the "zlv.pcm" userdata over the
// block being processed and the global table `engine` of native DSP functions.
//
// The functions raise Lua errors (longjmp), so they keep nothing with a destructor on their own
// stack: their scratch is the host's pooled buffers. A function that runs Lua code of its
// arguments (metamethods) may be re-entered from there; the busy flag refuses that nested call so
// the outer one's scratch stays intact.

#include <lua.hpp>

#include <cstdint>

#include "foundation/PoolBuf.h"

inline constexpr char kLuaPcmType[] = "zlv.pcm";
// Longest FFT the functions accept.
inline constexpr int32_t kLuaFftMax = 4096;
// Longest number table read into scratch.
inline constexpr int64_t kLuaTableMax = 1048576;
// Biquad bank limits of engine.biquad_process.
inline constexpr int32_t kLuaBiquadMaxBands = 32;
inline constexpr int32_t kLuaBiquadMaxChannels = 8;

// The "zlv.pcm" userdata: a view of the host's float block.
struct LuaPcmView {
  float* data = nullptr;
  int64_t length = 0;  // floats
};

struct LuaBiquadRecord {
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, z1 = 0.0f, z2 = 0.0f;
  bool active = false;
};

// Scratch of the engine functions, owned by the host for the life of the interpreter.
struct LuaPcmScratch {
  PoolBuf a{MemCategory::AudioBuf, "LuaPcm.scratchA"};
  PoolBuf b{MemCategory::AudioBuf, "LuaPcm.scratchB"};
  PoolBuf c{MemCategory::AudioBuf, "LuaPcm.scratchC"};
  LuaBiquadRecord bank[kLuaBiquadMaxBands * kLuaBiquadMaxChannels];
  // An engine function is using the scratch; the host clears it after every call into the script
  // (an error raised by an argument's metamethod can leave it set until then).
  bool busy = false;
};

// Registers the "zlv.pcm" metatable (pcm[i], pcm[i] = v, #pcm).
void RegisterLuaPcmType(lua_State* L);
// Sets the global `engine`; the functions keep scratch's address.
void RegisterLuaEngineTable(lua_State* L, LuaPcmScratch* scratch);
