#pragma once
// Forcing an endpoint's own volume to full and unmuted (DoP must reach the DAC bit-exact) and
// putting the old state back afterwards. Every save that is recorded is also persisted in the data
// directory until it is restored, so a crash cannot leave the system at full volume: the next start
// calls RestorePendingEndpointVolumes.

#include <string>

#include "platform/audio/AudioEndpoint.h"

// What was changed on an endpoint, so that it can be put back.
struct EndpointVolumeSave {
  bool saved = false;
  std::u16string endpointId;
  float scalar = 1.0f;  // the master volume scalar before the change, 0..1
  bool mute = false;    // the mute state before the change
};

// File in the data directory that holds saves not yet restored.
inline constexpr char16_t kEndpointVolumeRestoreFile[] = u"endpoint-volume-restore.txt";

// Sets the endpoint's master volume to 1.0 and unmutes it; the first call with a save records the
// old state there (and persists it). tag prefixes the log lines (null = "EpVol"). True when the
// volume is full afterwards.
bool ForceEndpointVolume(zaudio::Endpoint* device, EndpointVolumeSave* save,
                         const char* tag = nullptr);
// Finds the endpoint (by id, else the first active one whose friendly name matches, else the
// default when both are empty) and forces its volume with the tag "DoP.EpVol".
bool ForceEndpointVolumeFor(const std::u16string& endpointId, const std::u16string& friendlyName,
                            EndpointVolumeSave* save);
// Puts the recorded state back (nothing unless saved with an id) and drops its persisted copy.
void RestoreEndpointVolume(const EndpointVolumeSave& save);
// Both non-empty and, compared case-insensitively, one contains the other.
bool FriendlyNamesMatch(const std::u16string& a, const std::u16string& b);

// Restores every pending save and forgets it: at start, these are what a previous run left (it
// ended without restoring). With includeThisRun false, saves recorded by this process (held by a
// live output) stay; the first Open of an endpoint output calls it so. Returns how many were
// restored.
int RestorePendingEndpointVolumes(bool includeThisRun = true);
