#pragma once
// The disk cache of compiled skin pixel shaders: one file per key in the "shader-cache" folder of
// the data directory, each a 44-byte header (magic "ZVPSC001", SHA-256 of the payload, 32-bit
// payload length) followed by the payload (SPIR-V words). A source that failed to compile has a
// file of the same form with the magic "ZVPSF001" and the reason as payload, so it is not compiled
// again at each start. At most 256 files and 64 MiB; the oldest
// go first. Keys are 64 lower-case hexadecimal digits of a SHA-256 over the cache identity, the
// shader name and the source.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kShaderCacheMagic[] = "ZVPSC001";
inline constexpr char kShaderFailureMagic[] = "ZVPSF001";
inline constexpr size_t kShaderFailureMaxReason = 4096;
inline constexpr size_t kShaderCacheHeaderBytes = 44;
inline constexpr uint32_t kShaderCacheMaxPayload = 4 * 1024 * 1024;
inline constexpr size_t kShaderCacheMaxFiles = 256;
inline constexpr uint64_t kShaderCacheMaxBytes = 64ull * 1024 * 1024;
inline constexpr char16_t kShaderCacheFolderName[] = u"shader-cache";

// "Zelvo-PS-cache-v1|main|ps_4_0|" and the compiler's identity; empty when it cannot be formed.
std::string ShaderCacheIdentity();

// Key of a shader: SHA-256 over prefix (identity, "|" and the shader name), one zero byte and the
// source. Empty when the hash cannot be computed or the bytes exceed 32 bits.
std::string ShaderCacheKey(std::string_view prefix, std::string_view source);

// True for 64 characters of "0123456789abcdef".
bool IsShaderCacheKey(std::string_view key);

// Creates the folder and deletes the oldest cache files while more than 256 or 64 MiB remain.
// Files that are not named "<key>.cso" are never touched; an unreadable time stops the pruning.
void PruneShaderCache(const std::u16string& folder);

// The payload of the key's file, or empty when the file is missing, short, foreign or damaged.
std::string LoadCachedShader(const std::u16string& folder, const std::string& key);

// Writes the key's file through a temporary of a unique name that replaces it in one step.
bool StoreCachedShader(const std::u16string& folder, const std::string& key,
                       std::string_view payload);

// The reason stored for a key whose compile failed, or empty when there is none (or it is
// damaged).
std::string LoadCachedShaderFailure(const std::u16string& folder, const std::string& key);

// Stores the reason (at most kShaderFailureMaxReason bytes of it) in place of a program.
bool StoreCachedShaderFailure(const std::u16string& folder, const std::string& key,
                              std::string_view reason);
