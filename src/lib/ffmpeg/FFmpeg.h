#pragma once
// FFmpeg's headers, and its functions through a table filled on their first use: the program maps
// FFmpeg's libraries (and the hundred more its codecs bring) when it first opens a track or reads
// tags, not at its start. Code that calls FFmpeg includes this header instead of FFmpeg's own; the
// calls read as usual (a macro per function sends each through the table), and a call this table
// does not name fails to link, as the program is not linked against FFmpeg.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/replaygain.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

// Every FFmpeg function the program calls.
#define ZELVO_FFMPEG_FUNCTIONS(X)         \
  X(av_channel_layout_compare)            \
  X(av_channel_layout_copy)               \
  X(av_channel_layout_default)            \
  X(av_channel_layout_from_mask)          \
  X(av_channel_layout_index_from_channel) \
  X(av_channel_layout_uninit)             \
  X(av_dict_copy)                         \
  X(av_dict_free)                         \
  X(av_dict_get)                          \
  X(av_dict_set)                          \
  X(av_find_best_stream)                  \
  X(av_find_input_format)                 \
  X(av_frame_alloc)                       \
  X(av_frame_free)                        \
  X(av_frame_unref)                       \
  X(av_free)                              \
  X(av_freep)                             \
  X(av_get_bits_per_sample)               \
  X(av_get_bytes_per_sample)              \
  X(av_log_format_line2)                  \
  X(av_log_set_callback)                  \
  X(av_log_set_level)                     \
  X(av_malloc)                            \
  X(av_opt_set_double)                    \
  X(av_packet_alloc)                      \
  X(av_packet_free)                       \
  X(av_packet_unref)                      \
  X(av_read_frame)                        \
  X(av_rescale_q)                         \
  X(av_sample_fmt_is_planar)              \
  X(av_version_info)                      \
  X(av_samples_get_buffer_size)           \
  X(av_seek_frame)                        \
  X(avcodec_alloc_context3)               \
  X(avcodec_find_decoder)                 \
  X(avcodec_flush_buffers)                \
  X(avcodec_free_context)                 \
  X(avcodec_open2)                        \
  X(avcodec_parameters_to_context)        \
  X(avcodec_receive_frame)                \
  X(avcodec_send_packet)                  \
  X(avformat_alloc_context)               \
  X(avformat_close_input)                 \
  X(avformat_find_stream_info)            \
  X(avformat_flush)                       \
  X(avformat_free_context)                \
  X(avformat_network_init)                \
  X(avformat_new_stream)                  \
  X(avformat_open_input)                  \
  X(avformat_seek_file)                   \
  X(avio_alloc_context)                   \
  X(avio_context_free)                    \
  X(avio_feof)                            \
  X(avio_rb16)                            \
  X(avio_rb32)                            \
  X(avio_rb64)                            \
  X(avio_rl32)                            \
  X(avio_rl64)                            \
  X(avio_seek)                            \
  X(avio_size)                            \
  X(avutil_license)                       \
  X(swr_alloc_set_opts2)                  \
  X(swr_convert)                          \
  X(swr_free)                             \
  X(swr_get_out_samples)                  \
  X(swr_init)                             \
  X(swr_set_matrix)
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 42, 100)
#define ZELVO_FFMPEG_NEWER_UTIL(X) X(av_dict_iterate)
#else
#define ZELVO_FFMPEG_NEWER_UTIL(X)
#endif
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 31, 102)
#define ZELVO_FFMPEG_NEWER_CODEC(X) X(av_packet_side_data_get)
#else
#define ZELVO_FFMPEG_NEWER_CODEC(X)
#endif

namespace zff {

struct Functions {
#define ZELVO_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
  ZELVO_FFMPEG_FUNCTIONS(ZELVO_FFMPEG_MEMBER)
  ZELVO_FFMPEG_NEWER_UTIL(ZELVO_FFMPEG_MEMBER)
  ZELVO_FFMPEG_NEWER_CODEC(ZELVO_FFMPEG_MEMBER)
#undef ZELVO_FFMPEG_MEMBER
};

// The table; the first call (any thread) loads the libraries, sends their log to LogSink and
// fills it. A library or function that cannot be loaded ends the program with a line naming it, as
// a library missing at the program's start did.
const Functions& Api();

// True once the libraries are loaded. Any thread.
bool Loaded();

// Where FFmpeg's log goes: each whole line of warning level or above (AV_LOG_WARNING, AV_LOG_ERROR
// ...), without its line end, from any thread that logs. Quieter lines are dropped, and so is every
// line while no sink is set; none reaches stderr. Set before or after the libraries load.
using LogSink = void (*)(int level, const char* line);
void SetLogSink(LogSink sink);

}  // namespace zff

// The loader itself sees the plain names.
#ifndef ZELVO_FFMPEG_TABLE_ONLY
#define av_channel_layout_compare (::zff::Api().av_channel_layout_compare)
#define av_channel_layout_copy (::zff::Api().av_channel_layout_copy)
#define av_channel_layout_default (::zff::Api().av_channel_layout_default)
#define av_channel_layout_from_mask (::zff::Api().av_channel_layout_from_mask)
#define av_channel_layout_index_from_channel (::zff::Api().av_channel_layout_index_from_channel)
#define av_channel_layout_uninit (::zff::Api().av_channel_layout_uninit)
#define av_dict_copy (::zff::Api().av_dict_copy)
#define av_dict_free (::zff::Api().av_dict_free)
#define av_dict_get (::zff::Api().av_dict_get)
#define av_dict_set (::zff::Api().av_dict_set)
#define av_find_best_stream (::zff::Api().av_find_best_stream)
#define av_find_input_format (::zff::Api().av_find_input_format)
#define av_frame_alloc (::zff::Api().av_frame_alloc)
#define av_frame_free (::zff::Api().av_frame_free)
#define av_frame_unref (::zff::Api().av_frame_unref)
#define av_free (::zff::Api().av_free)
#define av_freep (::zff::Api().av_freep)
#define av_get_bits_per_sample (::zff::Api().av_get_bits_per_sample)
#define av_get_bytes_per_sample (::zff::Api().av_get_bytes_per_sample)
#define av_log_format_line2 (::zff::Api().av_log_format_line2)
#define av_log_set_callback (::zff::Api().av_log_set_callback)
#define av_log_set_level (::zff::Api().av_log_set_level)
#define av_malloc (::zff::Api().av_malloc)
#define av_opt_set_double (::zff::Api().av_opt_set_double)
#define av_packet_alloc (::zff::Api().av_packet_alloc)
#define av_packet_free (::zff::Api().av_packet_free)
#define av_packet_unref (::zff::Api().av_packet_unref)
#define av_read_frame (::zff::Api().av_read_frame)
#define av_rescale_q (::zff::Api().av_rescale_q)
#define av_sample_fmt_is_planar (::zff::Api().av_sample_fmt_is_planar)
#define av_version_info (::zff::Api().av_version_info)
#define av_samples_get_buffer_size (::zff::Api().av_samples_get_buffer_size)
#define av_seek_frame (::zff::Api().av_seek_frame)
#define avcodec_alloc_context3 (::zff::Api().avcodec_alloc_context3)
#define avcodec_find_decoder (::zff::Api().avcodec_find_decoder)
#define avcodec_flush_buffers (::zff::Api().avcodec_flush_buffers)
#define avcodec_free_context (::zff::Api().avcodec_free_context)
#define avcodec_open2 (::zff::Api().avcodec_open2)
#define avcodec_parameters_to_context (::zff::Api().avcodec_parameters_to_context)
#define avcodec_receive_frame (::zff::Api().avcodec_receive_frame)
#define avcodec_send_packet (::zff::Api().avcodec_send_packet)
#define avformat_alloc_context (::zff::Api().avformat_alloc_context)
#define avformat_close_input (::zff::Api().avformat_close_input)
#define avformat_find_stream_info (::zff::Api().avformat_find_stream_info)
#define avformat_flush (::zff::Api().avformat_flush)
#define avformat_free_context (::zff::Api().avformat_free_context)
#define avformat_network_init (::zff::Api().avformat_network_init)
#define avformat_new_stream (::zff::Api().avformat_new_stream)
#define avformat_open_input (::zff::Api().avformat_open_input)
#define avformat_seek_file (::zff::Api().avformat_seek_file)
#define avio_alloc_context (::zff::Api().avio_alloc_context)
#define avio_context_free (::zff::Api().avio_context_free)
#define avio_feof (::zff::Api().avio_feof)
#define avio_rb16 (::zff::Api().avio_rb16)
#define avio_rb32 (::zff::Api().avio_rb32)
#define avio_rb64 (::zff::Api().avio_rb64)
#define avio_rl32 (::zff::Api().avio_rl32)
#define avio_rl64 (::zff::Api().avio_rl64)
#define avio_seek (::zff::Api().avio_seek)
#define avio_size (::zff::Api().avio_size)
#define avutil_license (::zff::Api().avutil_license)
#define swr_alloc_set_opts2 (::zff::Api().swr_alloc_set_opts2)
#define swr_convert (::zff::Api().swr_convert)
#define swr_free (::zff::Api().swr_free)
#define swr_get_out_samples (::zff::Api().swr_get_out_samples)
#define swr_init (::zff::Api().swr_init)
#define swr_set_matrix (::zff::Api().swr_set_matrix)
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 42, 100)
#define av_dict_iterate (::zff::Api().av_dict_iterate)
#endif
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 31, 102)
#define av_packet_side_data_get (::zff::Api().av_packet_side_data_get)
#endif
// An inline function of avio.h that calls avio_seek itself.
#define avio_tell(s) avio_seek((s), 0, SEEK_CUR)
#endif  // ZELVO_FFMPEG_TABLE_ONLY
