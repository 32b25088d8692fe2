#pragma once
// Message digests (MD5, SHA-1, SHA-256). The process-wide hasher is OpenSSL's EVP; tests install a
// failing double to reach the callers' error paths.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zcrypto {

enum class HashAlgorithm { Md5, Sha1, Sha256 };

// Digest length in bytes of an algorithm (16, 20, 32).
size_t DigestSize(HashAlgorithm algorithm);

// A digest fed block by block (a large file read in pieces).
class DigestStream {
 public:
  virtual ~DigestStream() = default;
  virtual bool Update(std::string_view bytes) = 0;
  // The digest of everything fed. False (digest cleared) when it could not be computed.
  virtual bool Finish(std::vector<uint8_t>& digest) = 0;
};

class Hasher {
 public:
  virtual ~Hasher() = default;
  // Digest of the bytes. False (digest cleared) when the hash could not be computed.
  virtual bool Digest(HashAlgorithm algorithm, std::string_view bytes,
                      std::vector<uint8_t>& digest) = 0;
  // A stream for the algorithm; null when it cannot be started.
  virtual std::unique_ptr<DigestStream> Begin(HashAlgorithm algorithm) = 0;

  // The process-wide hasher: OpenSSL unless a test installed another.
  static Hasher& Instance();
  // Installs a hasher (nullptr restores OpenSSL). The caller keeps ownership.
  static void SetInstance(Hasher* hasher);
};

// Lower-case hexadecimal text of bytes.
std::string ToHex(const std::vector<uint8_t>& bytes);

}  // namespace zcrypto
