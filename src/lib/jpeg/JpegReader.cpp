/*
 * Drives libjpeg through its fixed order of create, header, optional limit and scale, start and
 * rows, with the flags created_, headerRead_ and started_ guarding the steps. Fatal library errors
 * come back by longjmp to the method that made the call, which then returns false with the text in
 * error_. Warnings don't stop decoding, but two of them are noted for EndedEarly.
 */
#include "lib/jpeg/JpegReader.h"

#include <algorithm>
#include <csetjmp>
#include <limits>

#include <jerror.h>

namespace zjpeg {

// manager must stay the first member: the callbacks cast libjpeg's jpeg_error_mgr pointer back to
// this struct.
struct JpegReader::ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  JpegReader* owner;
};

// libjpeg requires that error_exit doesn't return. The jump lands in the latest setjmp, so each
// method arms its own before calling a library function that can fail; a target left by a returned
// method would be invalid.
void JpegReader::ErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  char text[JMSG_LENGTH_MAX] = {};
  (*info->err->format_message)(info, text);
  errors->owner->error_ = text;
  std::longjmp(errors->jump, 1);
}

void JpegReader::OutputMessage(j_common_ptr) {}

void JpegReader::EmitMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  ++info->err->num_warnings;
  if (info->err->msg_code == JWRN_JPEG_EOF) errors->owner->sawEnd_ = true;
  // The order matters: a marker met in coded data counts as a cut only once the input has run out.
  if (info->err->msg_code == JWRN_HIT_MARKER && errors->owner->sawEnd_) {
    errors->owner->sawCutSegment_ = true;
  }
}

JpegReader::JpegReader(const uint8_t* data, size_t size) : errors_(new ErrorManager()) {
  errors_->owner = this;
  // Fills in every default handler, so it has to come before the three overrides.
  info_.err = jpeg_std_error(&errors_->manager);
  errors_->manager.error_exit = &JpegReader::ErrorExit;
  errors_->manager.output_message = &JpegReader::OutputMessage;
  errors_->manager.emit_message = &JpegReader::EmitMessage;
  if (setjmp(errors_->jump)) return;
  jpeg_create_decompress(&info_);
  created_ = true;
  jpeg_mem_src(&info_, data, static_cast<unsigned long>(size));
}

JpegReader::~JpegReader() {
  if (created_) jpeg_destroy_decompress(&info_);
}

bool JpegReader::ReadHeader() {
  if (!created_) {
    if (error_.empty()) error_ = "libjpeg unavailable";
    return false;
  }
  if (setjmp(errors_->jump)) return false;
  if (jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK) {
    error_ = "no JPEG image";
    return false;
  }
  headerRead_ = true;
  return true;
}

void JpegReader::SetMemoryLimit(size_t bytes) {
  if (!created_ || started_) return;
  // The library's field is a long; where that has 32 bits, a limit of 3 GiB is clamped to
  // 2147483647.
  constexpr size_t kMaxLimit = static_cast<size_t>(std::numeric_limits<long>::max());
  info_.mem->max_memory_to_use = static_cast<long>(std::min(bytes, kMaxLimit));
}

bool JpegReader::SetScale(unsigned num, unsigned denom) {
  if (!headerRead_ || started_) {
    error_ = "JPEG scale set out of order";
    return false;
  }
  if (setjmp(errors_->jump)) return false;
  info_.scale_num = num;
  info_.scale_denom = denom;
  // Computes the output size without starting: a width of 1001 at 1/8 gives 126, rounded up.
  jpeg_calc_output_dimensions(&info_);
  return true;
}

bool JpegReader::Start(J_COLOR_SPACE out) {
  if (!headerRead_) {
    error_ = "JPEG header not read";
    return false;
  }
  if (setjmp(errors_->jump)) return false;
  // Set after the header, because jpeg_read_header puts its own default here.
  info_.out_color_space = out;
  if (!jpeg_start_decompress(&info_)) {
    error_ = "JPEG start failed";
    return false;
  }
  started_ = true;
  return true;
}

bool JpegReader::ReadRows(uint8_t** rows, uint32_t count, uint32_t* got) {
  *got = 0;
  if (!started_) {
    error_ = "JPEG decoding not started";
    return false;
  }
  if (setjmp(errors_->jump)) return false;
  // One call may deliver fewer rows than asked, so this repeats until count or the last row. After
  // an error *got still holds the rows finished before it.
  while (*got < count && info_.output_scanline < info_.output_height) {
    const JDIMENSION n = jpeg_read_scanlines(&info_, rows + *got, count - *got);
    if (n == 0) break;
    *got += n;
  }
  return true;
}

}  // namespace zjpeg
