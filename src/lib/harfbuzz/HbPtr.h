#pragma once
// Owning handles of HarfBuzz objects (a font over a FreeType face, a glyph buffer), each
// destroyed in its destructor.

#include <hb-ft.h>
#include <hb.h>

#include <memory>

namespace zhb {

struct FontDestroy {
  void operator()(hb_font_t* font) const noexcept { hb_font_destroy(font); }
};
using Font = std::unique_ptr<hb_font_t, FontDestroy>;

struct BufferDestroy {
  void operator()(hb_buffer_t* buffer) const noexcept { hb_buffer_destroy(buffer); }
};
using Buffer = std::unique_ptr<hb_buffer_t, BufferDestroy>;

// A shaping font over a FreeType face; the font holds its own reference to the face, so the
// caller may release the face first.
inline Font FontOverFace(FT_Face face) { return Font(hb_ft_font_create_referenced(face)); }

// An empty buffer, or null when HarfBuzz is out of memory.
inline Buffer NewBuffer() {
  hb_buffer_t* buffer = hb_buffer_create();
  if (!hb_buffer_allocation_successful(buffer)) {
    hb_buffer_destroy(buffer);
    return nullptr;
  }
  return Buffer(buffer);
}

}  // namespace zhb
