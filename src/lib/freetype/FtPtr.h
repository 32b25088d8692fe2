#pragma once
// Owning handles of FreeType objects: the library instance and a face, each released in its
// destructor.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

namespace zft {

struct LibraryDone {
  void operator()(FT_Library library) const noexcept { FT_Done_FreeType(library); }
};
using Library = std::unique_ptr<FT_LibraryRec_, LibraryDone>;

struct FaceDone {
  void operator()(FT_Face face) const noexcept { FT_Done_Face(face); }
};
using Face = std::unique_ptr<FT_FaceRec_, FaceDone>;

// A new library instance, or null when FreeType cannot start.
inline Library NewLibrary() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  return Library(library);
}

// Opens face `index` of a font file, or null when the file is missing or not a font.
inline Face NewFace(FT_Library library, const char* path, long index) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, index, &face) != 0) return nullptr;
  return Face(face);
}

// Opens face `index` of a font file held in memory; the bytes must outlive the face.
inline Face NewMemoryFace(FT_Library library, const void* bytes, size_t size, long index) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(bytes), static_cast<FT_Long>(size),
                         index, &face) != 0) {
    return nullptr;
  }
  return Face(face);
}

}  // namespace zft
