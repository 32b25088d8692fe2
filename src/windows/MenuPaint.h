#pragma once
// Drawing of a popup menu level into opaque BGRA pixels on the CPU: the background with its
// border, the hot item as a rounded wash, labels and the accelerator column, check marks,
// submenu arrows, separators and grey items, all in the menu colours (MenuSkinColors.h). The same
// pixels go to the menu's window and to tests that compare what the screen shows.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/text/FontSpec.h"
#include "platform/window/Menu.h"
#include "windows/MenuEngine.h"
#include "windows/MenuSkinColors.h"

// Premultiplied, opaque BGRA rows, stride width x 4.
struct MenuImage {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  int32_t Stride() const { return width * 4; }
  // The pixel at (x, y) as 0x00RRGGBB; 0 outside.
  uint32_t RgbAt(int32_t x, int32_t y) const;
};

struct PixelImage;

// The look of our menus: colours, the skin's backdrop image (drawn with colors.fit under the
// items; a block-compressed image is not drawn) and the font (the default item at weight 700).
struct MenuLook {
  MenuSkinColors colors = PlainMenuColors(false);
  std::shared_ptr<const PixelImage> backdrop;
  ztext::FontSpec font{u"", 13, 400, false};
};

// Measures with the process text engine in the look's font (bold: weight 700).
MenuMeasureFn MakeMenuMeasure(const ztext::FontSpec& font);

// Renders one level laid out by LayoutMenuLevel; hot is the hot item (-1: none).
void RenderMenuLevel(const std::vector<zwin::MenuItem>& items, const MenuLevelLayout& layout,
                     int hot, const MenuLook& look, const MenuMetrics& metrics, MenuImage* out);

// Small drawing helpers shared with the inline editor: colours are 0x00BBGGRR.
void FillMenuRect(MenuImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  uint32_t color);
// One line of text in the box, vertically centred, clipped to the box.
void DrawMenuText(MenuImage& image, const ztext::FontSpec& font, std::u16string_view text,
                  int32_t left, int32_t top, int32_t width, int32_t height, uint32_t color);
