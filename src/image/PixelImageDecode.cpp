/*
 * Opens the bytes, sizes the image from the decoder's width and height and copies the pixels in,
 * stopping at the first failure.
 */
#include "image/PixelImageDecode.h"

zimage::ImageStatus DecodeIntoPixelImage(const uint8_t* bytes, size_t size, PixelImage& image) {
  zimage::ImageDecoder decoder;
  zimage::ImageStatus status = zimage::ImageStatus::Ok;
  if (!decoder.Open(bytes, size)) {
    status = decoder.Status();
  } else if (!image.Allocate(decoder.Width(), decoder.Height())) {
    status = zimage::ImageStatus::NoMemory;
  } else if (!decoder.CopyPixels(image.pixels, image.stride)) {
    status = decoder.Status();
  }
  // A failed copy comes after Allocate, so the storage must be given back here.
  if (status != zimage::ImageStatus::Ok) image.Reset();
  return status;
}
