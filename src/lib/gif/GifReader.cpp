/*
 * Decodes the first image of an in-memory GIF by letting giflib pull its bytes through ReadFn.
 * ReadFirstFrameHeader walks the records up to the first image descriptor and leaves the stream at
 * that image's pixel data, which ReadIndices then decodes. So the header call must succeed first,
 * and each success allows one ReadIndices call; frameReady_ carries that state between them.
 */
#include "lib/gif/GifReader.h"

#include <gif_lib.h>

#include <cstring>

namespace zgif {

void GifCloser::operator()(GifFileType* gif) const noexcept {
  int error = 0;
  DGifCloseFile(gif, &error);
}

GifReader::GifReader(const uint8_t* data, size_t size) : source_{data, size, 0} {}

int GifReader::ReadFn(GifFileType* gif, uint8_t* out, int length) {
  auto* source = static_cast<Source*>(gif->UserData);
  if (length <= 0) return 0;
  size_t n = static_cast<size_t>(length);
  // pos never passes size, so the subtraction cannot wrap. With size 10, pos 8 and length 5, n
  // becomes 2; at the end it is 0.
  if (n > source->size - source->pos) n = source->size - source->pos;
  std::memcpy(out, source->data + source->pos, n);
  source->pos += n;
  return static_cast<int>(n);
}

bool GifReader::ReadFirstFrameHeader() {
  int error = 0;
  // giflib keeps the address of source_ as UserData, so the reader must stay in place while gif_
  // is open.
  gif_.reset(DGifOpen(&source_, &GifReader::ReadFn, &error));
  if (!gif_) {
    error_ = GifErrorString(error) ? GifErrorString(error) : "not a GIF";
    return false;
  }
  GraphicsControlBlock control;
  bool haveControl = false;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) {
      error_ = "GIF without a frame";
      return false;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) break;
      // block[0] is the data's length and the data follows it. control holds nothing usable until
      // haveControl is set.
      if (code == GRAPHICS_EXT_FUNC_CODE && block &&
          DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
        haveControl = true;
      }
      // Reads the remaining sub-blocks until giflib returns null; otherwise the next record type
      // would be read from the middle of the extension.
      while (block) {
        if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) {
          error_ = "damaged GIF extension";
          return false;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) break;
    const GifImageDesc& desc = gif_->Image;
    width_ = desc.Width;
    height_ = desc.Height;
    interlaced_ = desc.Interlace;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif_->SColorMap;
    colors_.clear();
    if (map && map->Colors) {
      for (int i = 0; i < map->ColorCount; ++i) {
        colors_.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
      }
    }
    transparent_ = haveControl ? control.TransparentColor : NO_TRANSPARENT_COLOR;
    frameReady_ = true;
    return true;
  }
  error_ = GifErrorString(gif_->Error) ? GifErrorString(gif_->Error) : "damaged GIF";
  return false;
}

bool GifReader::ReadIndices(uint8_t* out, int64_t stride) {
  if (!frameReady_) {
    error_ = "GIF frame not read";
    return false;
  }
  // Cleared before decoding, as the rows are consumed from the stream even when a later one fails.
  frameReady_ = false;
  // Interlaced frames arrive in four passes: every 8th row from 0, every 8th from 4, every 4th
  // from 2, every 2nd from 1.
  static constexpr int kStart[4] = {0, 4, 2, 1};
  // With 10 rows the passes fill 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
  static constexpr int kStep[4] = {8, 8, 4, 2};
  const int passes = interlaced_ ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = interlaced_ ? kStart[pass] : 0;
    const int step = interlaced_ ? kStep[pass] : 1;
    for (int32_t y = start; y < height_; y += step) {
      if (DGifGetLine(gif_.get(), out + y * stride, width_) == GIF_ERROR) {
        error_ = GifErrorString(gif_->Error) ? GifErrorString(gif_->Error) : "damaged GIF";
        return false;
      }
    }
  }
  return true;
}

}  // namespace zgif
