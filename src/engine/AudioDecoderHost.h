#pragma once
// Owns the one decoder that reads one track location: picks the implementation a location needs
// (CD audio for "cd-audio://", FFmpeg for everything else), creates it on demand and forwards the
// engine's calls with a last-error text of its own. Not locked: the engine holds its track lock
// around every call. Other threads reach the decoder only through a co-owning copy (Shared): a
// decoder replaced or dropped while such a copy exists lives on until the copy goes.
// Reads may go through a reader that decodes ahead on a thread of its own (DecodeAhead); every
// other call that reaches the decoder first ends that reader and drops what it read ahead.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media/IAudioDecoder.h"

class DecodeAhead;

class AudioDecoderHost {
 public:
  enum Kind : int32_t { kFFmpeg = 0, kCdAudio = 1 };

  // Creates the decoder of a kind; null when the kind has no implementation.
  using Factory = std::function<std::unique_ptr<IAudioDecoder>(int32_t kind)>;
  // Replaces the process-wide factory (tests); an empty function restores the built-in one.
  static void SetFactory(Factory factory);

  AudioDecoderHost();
  ~AudioDecoderHost();
  AudioDecoderHost(const AudioDecoderHost&) = delete;
  AudioDecoderHost& operator=(const AudioDecoderHost&) = delete;
  // Closes and drops this holder's decoder and takes the other's; the other keeps its kind.
  AudioDecoderHost& operator=(AudioDecoderHost&& other) noexcept;

  bool EnsureBackend();
  bool Open(const MediaSource::Location& location);
  bool Open(const std::u16string& path);
  bool IsOpen() const;
  bool SetOutputFormat(const AudioOutputFormat& format);
  bool EnableRawDsdOutput();
  bool Rewind();
  bool Seek(double seconds);
  // The next block of the decoder into out (frames 0: its end). With aheadMs above 0 a thread of
  // the holder keeps about that much decoded ahead of these reads; with 0 the reads go to the
  // decoder itself once what was read ahead is taken. False on a failure, with the holder's text
  // set to the decoder's (or "解码器尚未打开"). While a read waits for the reader, *waiting (when
  // given) is true.
  bool Read(PoolBuf& out, int32_t& frames, int32_t aheadMs, std::atomic<bool>* waiting = nullptr);
  // Starts reading about aheadMs ahead at once, before the first Read (a preloaded next track);
  // nothing for 0 or a closed decoder. Read then takes over what was read.
  void ReadAhead(int32_t aheadMs);
  // Reads ahead as ReadAhead does and waits until fillMs of it are decoded (or the decoder's end,
  // a failure or an aborted read comes first, or *stop, when given, is set and WakeAheadWaiters
  // called). While it waits, *waiting (when given) is true.
  void FillAhead(int32_t aheadMs, int32_t fillMs, std::atomic<bool>* waiting = nullptr,
                 const std::atomic<bool>* stop = nullptr);
  // Wakes a FillAhead that waits, to look at its stop flag. Any thread.
  void WakeAheadWaiters() const;
  // Closes the decoder (it stays this holder's, for the next open).
  void Close();
  // The open decoder's record, else a shared empty record.
  const TrackInfo& GetTrackInfo() const;
  const char* BackendName() const;
  // The holder's own text first, else the decoder's.
  const std::string& LastError() const;
  void SetError(std::string text) { error_ = std::move(text); }

  int32_t KindValue() const { return kind_; }
  // The decoder (null before the first open), for the thread that holds the track lock. Ends a
  // reader that decodes ahead: the caller may move the decoder.
  IAudioDecoder* Decoder() const;
  // A co-owning copy of the decoder for another thread (abort, a pool task's seek). Any thread.
  std::shared_ptr<IAudioDecoder> Shared() const;
  // Lets go of the decoder without closing it: another owner (a task still using it) closes it
  // when it lets go. The next Open creates a new one.
  void Abandon();

  // Ends the reader that decodes ahead, dropping what it read.
  void StopReadAhead() const;

  static const char* KindName(int32_t kind);

 private:
  // aheadMs of the open decoder's output in frames (at least 1).
  int64_t AheadFrames(int32_t aheadMs) const;
  // Replaces the reader under shareLock_; the old one ends outside it.
  void SetAhead(std::unique_ptr<DecodeAhead> ahead) const;

  int32_t kind_ = kFFmpeg;
  // Reads the decoder ahead (null when reads go to the decoder itself); replaced with decoder_,
  // by the track-lock holder under shareLock_ (WakeAheadWaiters reads it under the lock).
  mutable std::unique_ptr<DecodeAhead> ahead_;
  // The reader stopped at the decoder's end and nothing has reached the decoder since: further
  // reads ask the decoder itself instead of starting a reader to find the end again.
  mutable bool aheadAtEnd_ = false;
  // Replaced only by the track-lock holder, under shareLock_; Shared copies it under the lock.
  std::shared_ptr<IAudioDecoder> decoder_;
  mutable std::mutex shareLock_;  // taken before a DecodeAhead's own lock only
  std::string error_;
};
