#pragma once
// libcurl's header, and its functions through a table filled on their first use: the program maps
// libcurl (and the two dozen libraries its protocols and TLS bring) with its first web request,
// not at its start. Code that calls libcurl includes this header instead of curl's own; the calls
// read as usual (a macro per function sends each through the table), and a call this table does
// not name fails to link, as the program is not linked against libcurl.

#include <curl/curl.h>

// Every libcurl function the program calls.
#define ZELVO_CURL_FUNCTIONS(X) \
  X(curl_easy_cleanup)          \
  X(curl_easy_getinfo)          \
  X(curl_easy_init)             \
  X(curl_easy_setopt)           \
  X(curl_easy_strerror)         \
  X(curl_global_init)           \
  X(curl_multi_add_handle)      \
  X(curl_multi_cleanup)         \
  X(curl_multi_info_read)       \
  X(curl_multi_init)            \
  X(curl_multi_perform)         \
  X(curl_multi_poll)            \
  X(curl_multi_remove_handle)   \
  X(curl_multi_timeout)         \
  X(curl_multi_wakeup)          \
  X(curl_slist_append)          \
  X(curl_slist_free_all)

namespace zcurl {

struct Functions {
#define ZELVO_CURL_MEMBER(name) decltype(&::name) name = nullptr;
  ZELVO_CURL_FUNCTIONS(ZELVO_CURL_MEMBER)
#undef ZELVO_CURL_MEMBER
};

// Loads libcurl and fills the table once (any thread); false when the library or one of its
// functions is missing (the reason goes to stderr once). Only after true may the table be called.
bool Load();

// The table; valid after Load() returned true.
const Functions& Api();

// True once the library is loaded (for tests and the footprint's own checks).
bool Loaded();

}  // namespace zcurl

// The loader itself sees the plain names. curl.h makes some of them function-like macros that
// only count their arguments.
#ifndef ZELVO_CURL_TABLE_ONLY
#undef curl_easy_setopt
#undef curl_easy_getinfo
#define curl_easy_cleanup (::zcurl::Api().curl_easy_cleanup)
#define curl_easy_getinfo (::zcurl::Api().curl_easy_getinfo)
#define curl_easy_init (::zcurl::Api().curl_easy_init)
#define curl_easy_setopt (::zcurl::Api().curl_easy_setopt)
#define curl_easy_strerror (::zcurl::Api().curl_easy_strerror)
#define curl_global_init (::zcurl::Api().curl_global_init)
#define curl_multi_add_handle (::zcurl::Api().curl_multi_add_handle)
#define curl_multi_cleanup (::zcurl::Api().curl_multi_cleanup)
#define curl_multi_info_read (::zcurl::Api().curl_multi_info_read)
#define curl_multi_init (::zcurl::Api().curl_multi_init)
#define curl_multi_perform (::zcurl::Api().curl_multi_perform)
#define curl_multi_poll (::zcurl::Api().curl_multi_poll)
#define curl_multi_remove_handle (::zcurl::Api().curl_multi_remove_handle)
#define curl_multi_timeout (::zcurl::Api().curl_multi_timeout)
#define curl_multi_wakeup (::zcurl::Api().curl_multi_wakeup)
#define curl_slist_append (::zcurl::Api().curl_slist_append)
#define curl_slist_free_all (::zcurl::Api().curl_slist_free_all)
#endif  // ZELVO_CURL_TABLE_ONLY
