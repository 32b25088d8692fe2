#pragma once
// The text format flags of skin text, with the values the skin painters have always used. Only
// these are understood; every caller passes DT_NOPREFIX, and "&" is always drawn as written.

#include <cstdint>

inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_TOP = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;     // single lines only
inline constexpr uint32_t DT_BOTTOM = 0x8;      // single lines only
inline constexpr uint32_t DT_WORDBREAK = 0x10;  // break lines at spaces to fit the width
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_CALCRECT = 0x400;  // measure only
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_EDITCONTROL = 0x2000;  // with DT_WORDBREAK: split overlong words
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
