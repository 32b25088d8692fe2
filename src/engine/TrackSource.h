#pragma once
// What the engine asks of a track location: is it a network stream, a CD track, and can it still
// be reached after a read failed.

#include <string>

namespace TrackSource {

bool IsNetworkStream(const std::u16string& path);
bool IsCdAudio(const std::u16string& path);
// The path ends in ".dsf" or ".dff" (any case).
bool IsDsdFile(const std::u16string& path);
// Network streams, UNC paths and network drives.
bool IsRemote(const std::u16string& path);
// Quick reachability test (bounded in time) after a read failure: false means the disc was
// ejected or the file disappeared.
bool IsAccessible(const std::u16string& path);

}  // namespace TrackSource
