/*
 * Checks hashing through the shared instance that Hasher::Instance() returns: fixed digests,
 * block-wise streaming against one-shot hashing, behaviour after injected failures, and the moment
 * libcrypto is mapped. Two tests put a FailingHasher from their own stack in place with
 * SetInstance and pass null at the end, so set, use and reset must keep that order. The loading
 * test needs a process that has not hashed yet and therefore does its work in a death-test child.
 */
#include "platform/crypto/Hasher.h"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/openssl/OpenSsl.h"
#include "platform/crypto/Random.h"
#include "platform/crypto/sim/FailingHasher.h"

namespace {

using zcrypto::HashAlgorithm;

TEST(Hasher, KnownDigests) {
  struct Case {
    HashAlgorithm algorithm;
    std::string input;
    std::string hex;
  };
  const Case kCases[] = {
      {HashAlgorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {HashAlgorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {HashAlgorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {HashAlgorithm::Sha256, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> digest;
    ASSERT_TRUE(zcrypto::Hasher::Instance().Digest(c.algorithm, c.input, digest));
    EXPECT_EQ(digest.size(), zcrypto::DigestSize(c.algorithm));
    EXPECT_EQ(zcrypto::ToHex(digest), c.hex);
  }
}

TEST(Hasher, StreamInBlocksEqualsTheWholeDigest) {
  // 200001 is no multiple of 65536: three full blocks make 196608 bytes and the fourth Update gets
  // the last 3393, so a short final block is covered too.
  std::string data(200001, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  for (const HashAlgorithm a : {HashAlgorithm::Md5, HashAlgorithm::Sha1, HashAlgorithm::Sha256}) {
    std::vector<uint8_t> whole;
    ASSERT_TRUE(zcrypto::Hasher::Instance().Digest(a, data, whole));
    auto stream = zcrypto::Hasher::Instance().Begin(a);
    ASSERT_NE(stream, nullptr);
    for (size_t at = 0; at < data.size(); at += 65536)
      ASSERT_TRUE(stream->Update(std::string_view(data).substr(at, 65536)));
    std::vector<uint8_t> blocks;
    ASSERT_TRUE(stream->Finish(blocks));
    EXPECT_EQ(blocks, whole);
    // The vector still holds the digest of the first Finish, so the empty check below shows that a
    // refused call clears its output.
    EXPECT_FALSE(stream->Finish(blocks));  // finished once
    EXPECT_TRUE(blocks.empty());
  }
  zcrypto::FailingHasher failing(1);
  zcrypto::Hasher::SetInstance(&failing);
  EXPECT_EQ(zcrypto::Hasher::Instance().Begin(HashAlgorithm::Md5), nullptr);
  EXPECT_NE(zcrypto::Hasher::Instance().Begin(HashAlgorithm::Md5), nullptr);
  // The double lives on this stack, so the global pointer must be dropped before it goes; the
  // checks since SetInstance are EXPECTs, which cannot return early and skip this.
  zcrypto::Hasher::SetInstance(nullptr);
}

TEST(Hasher, FailingDoubleFailsThenRecovers) {
  zcrypto::FailingHasher failing(2);
  zcrypto::Hasher::SetInstance(&failing);
  // Filled beforehand, so that the empty check proves a failed Digest clears old content.
  std::vector<uint8_t> digest = {1, 2, 3};
  EXPECT_FALSE(zcrypto::Hasher::Instance().Digest(HashAlgorithm::Sha1, "abc", digest));
  EXPECT_TRUE(digest.empty());
  EXPECT_FALSE(zcrypto::Hasher::Instance().Digest(HashAlgorithm::Sha1, "abc", digest));
  EXPECT_TRUE(zcrypto::Hasher::Instance().Digest(HashAlgorithm::Sha1, "abc", digest));
  EXPECT_EQ(zcrypto::ToHex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(failing.Calls(), 3);
  zcrypto::Hasher::SetInstance(nullptr);
}

bool LibcryptoMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libcrypto") != std::string::npos) return true;
  }
  return false;
}

// libcrypto maps with the first digest, not with the program: a fresh process of the test program
// shows neither the library in its mappings nor a loaded table until then. Random bytes come from
// the kernel and leave it unloaded.
using CryptoDeathTest = ::testing::Test;

// The threadsafe style starts the test program anew for the child, so mappings left by earlier
// tests do not count.
TEST_F(CryptoDeathTest, LibcryptoLoadsWithTheFirstDigestOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* use;
    bool (*firstUse)();
    bool loads;
  };
  const Case kCases[] = {
      {"digest",
       [] {
         std::vector<uint8_t> digest;
         return zcrypto::Hasher::Instance().Digest(HashAlgorithm::Sha256, "abc", digest);
       },
       true},
      {"stream", [] { return zcrypto::Hasher::Instance().Begin(HashAlgorithm::Md5) != nullptr; },
       true},
      {"random",
       [] {
         uint8_t bytes[16];
         return zcrypto::RandomSource::Instance().Fill(bytes, sizeof(bytes));
       },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.use);
    // Exit code 1 means the library was there before the use, 2 that the use failed or the load
    // state differs from `loads`.
    EXPECT_EXIT(
        {
          if (zossl::Loaded() || LibcryptoMapped()) std::_Exit(1);
          const bool used = c.firstUse();
          std::_Exit(used && zossl::Loaded() == c.loads && LibcryptoMapped() == c.loads ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
