#pragma once
// The one abstraction through which the engine, the ReplayGain scanner and the probes pull audio
// out of a track location. One thread uses a decoder at a time, except RequestAbort/ClearAbort,
// which any thread may call (they only touch an atomic flag).

#include <cstdint>
#include <string>

#include "foundation/PoolBuf.h"
#include "media/Location.h"
#include "media/TrackInfo.h"
#include "output/AudioOutputFormat.h"

// The failure key (foundation/Failure.h) a decoder's read reports when its abort was requested:
// the player tells an interruption from a real failure by it.
inline constexpr char kDecodeInterrupted[] = "error.decode.interrupted";

class IAudioDecoder {
 public:
  // Closes the decoder.
  virtual ~IAudioDecoder() = default;

  // Closes whatever was open, clears the abort request, opens the location and fills TrackInfo.
  virtual bool Open(const std::u16string& path) = 0;
  // The same for a location parsed already; a decoder that reads the parts uses them as they are.
  virtual bool Open(const MediaSource::Location& location) { return Open(location.Text()); }
  // Releases the track; TrackInfo becomes the fresh record and the output format all zeros.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Converts every block read from now on to this format (and leaves raw DSD output).
  virtual bool SetOutputFormat(const AudioOutputFormat& format) = 0;
  // Delivers the stream's DSD bytes unchanged instead of PCM.
  virtual bool EnableRawDsdOutput() = 0;
  virtual bool Rewind() = 0;
  virtual bool Seek(double seconds) = 0;
  // Next block into out; frames 0 with true means the end of the track.
  virtual bool Read(PoolBuf& out, int32_t& frames) = 0;
  virtual const TrackInfo& GetTrackInfo() const = 0;
  virtual const AudioOutputFormat& OutputFormat() const = 0;
  virtual const char* BackendName() const = 0;
  // The last failure: a packed failure (foundation/Failure.h) or a library's plain text.
  virtual const std::string& LastError() const = 0;
  // Bytes per second measured by the buffered file input; 0 when nothing was measured.
  virtual double MeasuredIoRate() const = 0;
  virtual void ApplyIoBuffer() = 0;
  virtual void RequestAbort() = 0;
  virtual void ClearAbort() = 0;
};
