#include "platform/crypto/linux/OpenSslHasher.h"

#include <openssl/evp.h>

#include <memory>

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

}  // namespace

bool OpenSslHasher::Digest(HashAlgorithm algorithm, std::string_view bytes,
                           std::vector<uint8_t>& digest) {
  digest.clear();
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
