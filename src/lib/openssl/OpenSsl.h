#pragma once
// OpenSSL's libcrypto headers, and the functions the program calls through a table filled on their
// first use: the program maps libcrypto with its first digest, not at its start.
// Code that calls libcrypto includes this header instead of OpenSSL's own; the calls read as usual
// (a macro per function sends each through the table), and a call this table does not name fails
// to link, as the program is not linked against libcrypto.

#include <openssl/evp.h>
#include <openssl/opensslv.h>

// Every libcrypto function the program calls.
#define ZELVO_OPENSSL_FUNCTIONS(X) \
  X(EVP_DigestFinal_ex)            \
  X(EVP_DigestInit_ex)             \
  X(EVP_DigestUpdate)              \
  X(EVP_MD_CTX_free)               \
  X(EVP_MD_CTX_new)                \
  X(EVP_md5)                       \
  X(EVP_sha1)                      \
  X(EVP_sha256)

namespace zossl {

struct Functions {
#define ZELVO_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
  ZELVO_OPENSSL_FUNCTIONS(ZELVO_OPENSSL_MEMBER)
#undef ZELVO_OPENSSL_MEMBER
};

// Loads libcrypto and fills the table once (any thread); false when the library or one of its
// functions is missing (the reason goes to stderr once). Only after true may the table be called.
bool Load();

// The table; valid after Load() returned true.
const Functions& Api();

// True once the library is loaded (for tests and the footprint's own checks).
bool Loaded();

}  // namespace zossl

// The loader itself sees the plain names.
#ifndef ZELVO_OPENSSL_TABLE_ONLY
#define EVP_DigestFinal_ex (::zossl::Api().EVP_DigestFinal_ex)
#define EVP_DigestInit_ex (::zossl::Api().EVP_DigestInit_ex)
#define EVP_DigestUpdate (::zossl::Api().EVP_DigestUpdate)
#define EVP_MD_CTX_free (::zossl::Api().EVP_MD_CTX_free)
#define EVP_MD_CTX_new (::zossl::Api().EVP_MD_CTX_new)
#define EVP_md5 (::zossl::Api().EVP_md5)
#define EVP_sha1 (::zossl::Api().EVP_sha1)
#define EVP_sha256 (::zossl::Api().EVP_sha256)
#endif  // ZELVO_OPENSSL_TABLE_ONLY
