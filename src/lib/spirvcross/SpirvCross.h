#pragma once
// SPIRV-Cross's C header, and its functions through a table filled on their first use: the program
// maps the library when it first turns a skin shader into GLSL, not at its start. Code that calls
// SPIRV-Cross includes this header instead of the library's own; the calls read as usual (a macro
// per function sends each through the table), and a call this table does not name fails to link,
// as the program is not linked against the library.

#include <spirv_cross_c.h>

#include <string>

// Every SPIRV-Cross function the program calls.
#define ZELVO_SPVC_FUNCTIONS(X)                            \
  X(spvc_compiler_build_combined_image_samplers)           \
  X(spvc_compiler_build_dummy_sampler_for_combined_images) \
  X(spvc_compiler_compile)                                 \
  X(spvc_compiler_create_compiler_options)                 \
  X(spvc_compiler_create_shader_resources)                 \
  X(spvc_compiler_get_combined_image_samplers)             \
  X(spvc_compiler_get_decoration_string)                   \
  X(spvc_compiler_get_execution_model)                     \
  X(spvc_compiler_install_compiler_options)                \
  X(spvc_compiler_options_set_bool)                        \
  X(spvc_compiler_options_set_uint)                        \
  X(spvc_compiler_set_decoration)                          \
  X(spvc_compiler_unset_execution_mode)                    \
  X(spvc_context_create)                                   \
  X(spvc_context_create_compiler)                          \
  X(spvc_context_destroy)                                  \
  X(spvc_context_get_last_error_string)                    \
  X(spvc_context_parse_spirv)                              \
  X(spvc_resources_get_resource_list_for_type)

namespace zspvc {

struct Functions {
#define ZELVO_SPVC_MEMBER(name) decltype(&::name) name = nullptr;
  ZELVO_SPVC_FUNCTIONS(ZELVO_SPVC_MEMBER)
#undef ZELVO_SPVC_MEMBER
};

// Loads the library and fills the table once (any thread). False when the library or one of its
// functions is missing, with the reason in *error (the same reason on every later call). Only
// after true may the table be called.
bool Load(std::string* error = nullptr);

// The table; valid after Load() returned true.
const Functions& Api();

// True once the library is loaded (for tests and the footprint's own checks).
bool Loaded();

}  // namespace zspvc

// The loader itself sees the plain names.
#ifndef ZELVO_SPVC_TABLE_ONLY
#define spvc_compiler_build_combined_image_samplers \
  (::zspvc::Api().spvc_compiler_build_combined_image_samplers)
#define spvc_compiler_build_dummy_sampler_for_combined_images \
  (::zspvc::Api().spvc_compiler_build_dummy_sampler_for_combined_images)
#define spvc_compiler_compile (::zspvc::Api().spvc_compiler_compile)
#define spvc_compiler_create_compiler_options (::zspvc::Api().spvc_compiler_create_compiler_options)
#define spvc_compiler_create_shader_resources (::zspvc::Api().spvc_compiler_create_shader_resources)
#define spvc_compiler_get_combined_image_samplers \
  (::zspvc::Api().spvc_compiler_get_combined_image_samplers)
#define spvc_compiler_get_decoration_string (::zspvc::Api().spvc_compiler_get_decoration_string)
#define spvc_compiler_get_execution_model (::zspvc::Api().spvc_compiler_get_execution_model)
#define spvc_compiler_install_compiler_options \
  (::zspvc::Api().spvc_compiler_install_compiler_options)
#define spvc_compiler_options_set_bool (::zspvc::Api().spvc_compiler_options_set_bool)
#define spvc_compiler_options_set_uint (::zspvc::Api().spvc_compiler_options_set_uint)
#define spvc_compiler_set_decoration (::zspvc::Api().spvc_compiler_set_decoration)
#define spvc_compiler_unset_execution_mode (::zspvc::Api().spvc_compiler_unset_execution_mode)
#define spvc_context_create (::zspvc::Api().spvc_context_create)
#define spvc_context_create_compiler (::zspvc::Api().spvc_context_create_compiler)
#define spvc_context_destroy (::zspvc::Api().spvc_context_destroy)
#define spvc_context_get_last_error_string (::zspvc::Api().spvc_context_get_last_error_string)
#define spvc_context_parse_spirv (::zspvc::Api().spvc_context_parse_spirv)
#define spvc_resources_get_resource_list_for_type \
  (::zspvc::Api().spvc_resources_get_resource_list_for_type)
#endif  // ZELVO_SPVC_TABLE_ONLY
