#pragma once
// Small pixel routines around skin images: the pulsing alpha copy behind the hover-breathe
// effect, colour tinting of premultiplied pixels (the play-mode images take the visual's colour
// when a skin loads) and two colour-mixing helpers. Colours are 0x00BBGGRR.

#include <cstdint>

struct PixelImage;
struct SkinRoleVisual;

// Copies the image into dst (width x 4 bytes per row) with the alpha of soft, coloured or dark
// pixels pulsing with sin(2 pi phase); opaque and white-ish pixels stay as they are.
void CopyPixelsWithOpacity(const PixelImage& image, uint8_t* dst, float phase);

// Multiplies every visible pixel by the colour and the alpha (un-premultiplying and premultiplying
// again); a stride of 0 or less means width x 4. White at alpha 255 changes nothing.
void TintPremultipliedPixels(uint8_t* pixels, int32_t width, int32_t height, uint32_t color,
                             uint8_t alpha, int32_t stride);

// Tints the state images of a play-mode visual that has a colour (not its play-state images, not
// BC7 images): each slot gets a tinted copy, and the image it held is left as it was.
void TintPlayModeImages(SkinRoleVisual& visual);

// a at weight 255, b at weight 0, channels mixed between.
uint32_t BlendColorRef(uint32_t a, uint32_t b, uint8_t weight);
// (x y + 127) / 255.
uint8_t MulDiv255(uint8_t x, uint8_t y);
