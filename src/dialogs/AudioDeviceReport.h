#pragma once
// The text of the audio-device report: which output path is active and, for every output
// endpoint (the system default first), how the system identifies it: endpoint id, the sound
// card (number and id, driver, long name), device path, driver, description, version, hardware id
// and the chain of devices it hangs on. A device made in software (a sound server, the default
// device) shows its id and name only: the rest has no meaning for it. Every other piece that
// cannot be read shows as the "empty" text; the report is always produced. Lines end in
// "\r\n", as the kit's read-only text shows them. UI thread (the texts are localised).

#include <cstdint>
#include <string>

// The output path the report names, as the player's output holder has it.
struct AudioOutputState {
  int32_t backendKind = 0;  // 0 device output (shared or exclusive), 1 vendor driver, 2 native DSD
  bool exclusive = false;
  std::u16string deviceId;  // empty: the system default
};

std::u16string BuildAudioDeviceReport(const AudioOutputState& output);
// The section listing the endpoints.
std::u16string BuildWasapiDeviceSection(const AudioOutputState& output);
