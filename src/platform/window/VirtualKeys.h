#pragma once
// Virtual-key numbers of key events: the Windows numbering the accelerator table and the skin
// windows' key handling are written in. Letters and digits are their upper-case ASCII codes.

#include <cstdint>

namespace zwin {

inline constexpr uint32_t kVkBack = 0x08;
inline constexpr uint32_t kVkTab = 0x09;
inline constexpr uint32_t kVkReturn = 0x0D;
inline constexpr uint32_t kVkShift = 0x10;
inline constexpr uint32_t kVkControl = 0x11;
inline constexpr uint32_t kVkMenu = 0x12;  // Alt
inline constexpr uint32_t kVkEscape = 0x1B;
inline constexpr uint32_t kVkSpace = 0x20;
inline constexpr uint32_t kVkPrior = 0x21;  // Page Up
inline constexpr uint32_t kVkNext = 0x22;   // Page Down
inline constexpr uint32_t kVkEnd = 0x23;
inline constexpr uint32_t kVkHome = 0x24;
inline constexpr uint32_t kVkLeft = 0x25;
inline constexpr uint32_t kVkUp = 0x26;
inline constexpr uint32_t kVkRight = 0x27;
inline constexpr uint32_t kVkDown = 0x28;
inline constexpr uint32_t kVkInsert = 0x2D;
inline constexpr uint32_t kVkDelete = 0x2E;
inline constexpr uint32_t kVk0 = 0x30;   // '0' .. '9' follow
inline constexpr uint32_t kVkA = 0x41;   // 'A' .. 'Z' follow
inline constexpr uint32_t kVkF1 = 0x70;  // F1 .. F12 follow
inline constexpr uint32_t kVkF3 = 0x72;
inline constexpr uint32_t kVkF5 = 0x74;
inline constexpr uint32_t kVkF7 = 0x76;

constexpr uint32_t VkLetter(char upper) { return static_cast<uint32_t>(upper); }

}  // namespace zwin
