/*
 * Compresses BGR rows into an in-memory JPEG with libjpeg, whose errors arrive through a callback
 * that must not return. EncodeBgr therefore sets a jump point, and ErrorExit stores the message
 * and jumps back to it. Compressor holds the library's state and output buffer until the finished
 * bytes are copied to the caller.
 */
#include "lib/jpeg/JpegWriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <memory>

#include <jpeglib.h>

namespace zjpeg {
namespace {

// manager must stay the first member: libjpeg only knows its address, and ErrorExit casts that
// back to the whole struct.
struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  std::string text;
};

void ErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  char text[JMSG_LENGTH_MAX] = {};
  (*info->err->format_message)(info, text);
  // Copied before the jump, because the local buffer is gone once control is back in EncodeBgr.
  errors->text = text;
  std::longjmp(errors->jump, 1);
}

void DropMessage(j_common_ptr) {}

// The compressor and the memory libjpeg allocated for its output; both freed in every case.
struct Compressor {
  jpeg_compress_struct info{};
  // Set only after jpeg_create_compress returns, so a failure inside it does not lead to a destroy
  // call.
  bool created = false;
  // Null with size 0 makes jpeg_mem_dest allocate the buffer itself with malloc, hence std::free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

}  // namespace

bool EncodeBgr(const uint8_t* bgr, int32_t width, int32_t height, int64_t stride, int quality,
               std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  if (!bgr || width < 1 || height < 1 || stride < static_cast<int64_t>(width) * 3) {
    if (error) *error = "no pixels";
    return false;
  }
  // Kept outside the jump's reach: nothing below setjmp owns a destructor-bearing local.
  auto errors = std::make_unique<ErrorManager>();
  auto c = std::make_unique<Compressor>();
  // The error handlers go in before jpeg_create_compress, which can already report errors through
  // them.
  c->info.err = jpeg_std_error(&errors->manager);
  errors->manager.error_exit = &ErrorExit;
  errors->manager.output_message = &DropMessage;
  if (setjmp(errors->jump)) {
    if (error) *error = errors->text;
    out->clear();
    return false;
  }
  jpeg_create_compress(&c->info);
  c->created = true;
  jpeg_mem_dest(&c->info, &c->buffer, &c->size);
  c->info.image_width = static_cast<JDIMENSION>(width);
  c->info.image_height = static_cast<JDIMENSION>(height);
  c->info.input_components = 3;
  c->info.in_color_space = JCS_EXT_BGR;
  // The defaults depend on in_color_space and include a quality of their own, so this call stands
  // between the two settings.
  jpeg_set_defaults(&c->info);
  jpeg_set_quality(&c->info, std::clamp(quality, kMinJpegQuality, kMaxJpegQuality), TRUE);
  jpeg_start_compress(&c->info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (c->info.next_scanline < c->info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bgr + static_cast<int64_t>(c->info.next_scanline) * stride);
    jpeg_write_scanlines(&c->info, &row, 1);
  }
  // Writes out the remaining data and settles buffer and size, so the copy must come after it.
  jpeg_finish_compress(&c->info);
  out->assign(c->buffer, c->buffer + c->size);
  return true;
}

}  // namespace zjpeg
