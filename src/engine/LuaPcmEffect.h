#pragma once
// The Lua PCM effect: a user's script rewrites every PCM block through its global
// process(pcm, frames, channels, sample_rate), with optional on_configure(sample_rate, channels)
// and on_reset(). Every call into the script runs under a time budget; a call that fails or
// overruns switches the effect off ("auto bypass") and the block passes unchanged.
//
// One mutex guards everything, the interpreter included: the playback thread holds it for a whole
// block, so a load or switch from the UI thread waits for at most one budget (200 ms).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/PoolBuf.h"
#include "output/AudioOutputFormat.h"

class LuaPcmEffect {
 public:
  LuaPcmEffect();
  ~LuaPcmEffect();
  LuaPcmEffect(const LuaPcmEffect&) = delete;
  LuaPcmEffect& operator=(const LuaPcmEffect&) = delete;

  // Loads and starts a script (the old one is closed first). False with LastError on failure;
  // no script runs then.
  bool Load(const std::u16string& path);
  // Closes the script; switched off, no path, no error.
  void Unload();
  // Switches a loaded script on or off; its state is kept.
  void SetEnabled(bool enabled);
  // Switched on with a script that has process.
  bool IsActive() const;
  // The last failure: a packed failure (foundation/Failure.h) or Lua's own message.
  std::string LastError() const;
  std::u16string ScriptPath() const;

  // Playback thread: the output format; calls on_configure when it changed.
  void Configure(int32_t sampleRate, int32_t channels);
  // Playback thread: the stream position jumped; calls on_reset.
  void Reset();
  // Playback thread: runs process over an s16, s32 or float block in place. Other formats, a
  // switched-off or failing script leave the block untouched.
  void Process(void* pcm, int32_t frames, const AudioOutputFormat& format);

 private:
  struct ScriptState;
  enum class Callback : int { Process, OnConfigure, OnReset };

  void CloseState();
  // Calls a global of the script under the full budget; false switches the effect off.
  bool CallProtected(Callback callback, int nargs);
  bool RunCallback(Callback callback, int nargs, int64_t budgetMs);
  void CallOnConfigure();
  void CollectorStep();
  void TakeError();

  mutable std::mutex mutex_;  // guards everything below
  bool enabled_ = false;
  bool loaded_ = false;
  std::u16string scriptPath_;
  std::string lastError_;
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  PoolBuf work_{MemCategory::AudioBuf, "LuaPcm.work"};
  int64_t workCapacity_ = 0;  // floats; only grows
  std::unique_ptr<ScriptState> state_;
};
