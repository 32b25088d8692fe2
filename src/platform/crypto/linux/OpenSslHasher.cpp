/*
 * Computes digests through OpenSSL's EVP calls, either in one go or block by block. Both ways load
 * the library first, then choose the algorithm and initialise a context that is freed on every
 * exit path. A stream takes over its initialised context and carries one success flag from Update
 * to Finish.
 */
#include "platform/crypto/linux/OpenSslHasher.h"

#include <memory>

#include "lib/openssl/OpenSsl.h"

namespace zcrypto {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

const EVP_MD* Md(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::Md5:
      return EVP_md5();
    case HashAlgorithm::Sha1:
      return EVP_sha1();
    case HashAlgorithm::Sha256:
      return EVP_sha256();
  }
  return nullptr;
}

using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

class OpenSslDigestStream final : public DigestStream {
 public:
  explicit OpenSslDigestStream(MdCtxPtr ctx) : ctx_(std::move(ctx)) {}
  bool Update(std::string_view bytes) override {
    // A failed update sticks: later blocks are skipped and Finish refuses, so a digest with a gap
    // in its input is never returned.
    ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) == 1;
    return ok_;
  }
  bool Finish(std::vector<uint8_t>& digest) override {
    // Cleared before any check, so a failure cannot leave an earlier digest in the caller's
    // vector.
    digest.clear();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), out, &len) != 1 || len == 0) return false;
    ok_ = false;  // a context is finished once
    digest.assign(out, out + len);
    return true;
  }

 private:
  MdCtxPtr ctx_;
  bool ok_ = true;
};

}  // namespace

std::unique_ptr<DigestStream> OpenSslHasher::Begin(HashAlgorithm algorithm) {
  if (!zossl::Load()) return nullptr;
  const EVP_MD* md = Md(algorithm);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // The stream is built only around an initialised context, so Update and Finish need no check for
  // null.
  if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return nullptr;
  return std::make_unique<OpenSslDigestStream>(std::move(ctx));
}

bool OpenSslHasher::Digest(HashAlgorithm algorithm, std::string_view bytes,
                           std::vector<uint8_t>& digest) {
  digest.clear();
  if (!zossl::Load()) return false;
  const EVP_MD* md = Md(algorithm);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!md || !ctx) return false;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out, &len) != 1 || len == 0)
    return false;
  digest.assign(out, out + len);
  return true;
}

}  // namespace zcrypto
