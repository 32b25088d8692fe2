#pragma once
// libzip's header, and its functions through a table filled on their first use: the program maps
// libzip (and libcrypto, which it brings) when it first reads or writes an archive, not at its
// start. Code that calls libzip includes this header instead of libzip's own; the calls read as
// usual (a macro per function sends each through the table), and a call this table does not name
// fails to link, as the program is not linked against libzip.

#include <zip.h>

// Every libzip function the program calls.
#define ZELVO_ZIP_FUNCTIONS(X)        \
  X(zip_close)                        \
  X(zip_discard)                      \
  X(zip_error_fini)                   \
  X(zip_error_init)                   \
  X(zip_error_init_with_code)         \
  X(zip_error_set)                    \
  X(zip_error_strerror)               \
  X(zip_error_to_data)                \
  X(zip_fclose)                       \
  X(zip_file_add)                     \
  X(zip_file_get_external_attributes) \
  X(zip_file_replace)                 \
  X(zip_file_set_encryption)          \
  X(zip_file_set_mtime)               \
  X(zip_fopen_index)                  \
  X(zip_fread)                        \
  X(zip_fseek)                        \
  X(zip_get_name)                     \
  X(zip_get_num_entries)              \
  X(zip_libzip_version)               \
  X(zip_open)                         \
  X(zip_open_from_source)             \
  X(zip_set_file_compression)         \
  X(zip_source_buffer)                \
  X(zip_source_buffer_create)         \
  X(zip_source_close)                 \
  X(zip_source_file)                  \
  X(zip_source_free)                  \
  X(zip_source_function_create)       \
  X(zip_source_keep)                  \
  X(zip_source_open)                  \
  X(zip_source_read)                  \
  X(zip_source_seek_compute_offset)   \
  X(zip_source_stat)                  \
  X(zip_stat_index)                   \
  X(zip_stat_init)                    \
  X(zip_strerror)

namespace zzip {

struct Functions {
#define ZELVO_ZIP_MEMBER(name) decltype(&::name) name = nullptr;
  ZELVO_ZIP_FUNCTIONS(ZELVO_ZIP_MEMBER)
#undef ZELVO_ZIP_MEMBER
};

// The table; the first call (any thread) loads the library and fills it. A library or function
// that cannot be loaded ends the program with a line naming it, as a library missing at the
// program's start did.
const Functions& Api();

// True once the library is loaded (for tests and the footprint's own checks).
bool Loaded();

}  // namespace zzip

// The loader itself sees the plain names.
#ifndef ZELVO_ZIP_TABLE_ONLY
#define zip_close (::zzip::Api().zip_close)
#define zip_discard (::zzip::Api().zip_discard)
#define zip_error_fini (::zzip::Api().zip_error_fini)
#define zip_error_init (::zzip::Api().zip_error_init)
#define zip_error_init_with_code (::zzip::Api().zip_error_init_with_code)
#define zip_error_set (::zzip::Api().zip_error_set)
#define zip_error_strerror (::zzip::Api().zip_error_strerror)
#define zip_error_to_data (::zzip::Api().zip_error_to_data)
#define zip_fclose (::zzip::Api().zip_fclose)
#define zip_file_add (::zzip::Api().zip_file_add)
#define zip_file_get_external_attributes (::zzip::Api().zip_file_get_external_attributes)
#define zip_file_replace (::zzip::Api().zip_file_replace)
#define zip_file_set_encryption (::zzip::Api().zip_file_set_encryption)
#define zip_file_set_mtime (::zzip::Api().zip_file_set_mtime)
#define zip_fopen_index (::zzip::Api().zip_fopen_index)
#define zip_fread (::zzip::Api().zip_fread)
#define zip_fseek (::zzip::Api().zip_fseek)
#define zip_get_name (::zzip::Api().zip_get_name)
#define zip_get_num_entries (::zzip::Api().zip_get_num_entries)
#define zip_libzip_version (::zzip::Api().zip_libzip_version)
#define zip_open (::zzip::Api().zip_open)
#define zip_open_from_source (::zzip::Api().zip_open_from_source)
#define zip_set_file_compression (::zzip::Api().zip_set_file_compression)
#define zip_source_buffer (::zzip::Api().zip_source_buffer)
#define zip_source_buffer_create (::zzip::Api().zip_source_buffer_create)
#define zip_source_close (::zzip::Api().zip_source_close)
#define zip_source_file (::zzip::Api().zip_source_file)
#define zip_source_free (::zzip::Api().zip_source_free)
#define zip_source_function_create (::zzip::Api().zip_source_function_create)
#define zip_source_keep (::zzip::Api().zip_source_keep)
#define zip_source_open (::zzip::Api().zip_source_open)
#define zip_source_read (::zzip::Api().zip_source_read)
#define zip_source_seek_compute_offset (::zzip::Api().zip_source_seek_compute_offset)
#define zip_source_stat (::zzip::Api().zip_source_stat)
#define zip_stat_index (::zzip::Api().zip_stat_index)
#define zip_stat_init (::zzip::Api().zip_stat_init)
#define zip_strerror (::zzip::Api().zip_strerror)
#endif  // ZELVO_ZIP_TABLE_ONLY
