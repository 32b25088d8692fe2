#pragma once
// Per-role parameters of a skin pixel shader, set by the UI effect script
// ("engine.set_shader_param") and captured by scene items while the role's shader is active. The
// backend copies the first 128 bytes (the eight slots) into the shader's constants.

#include <array>

struct RoleShaderParamBlock {
  static constexpr int kSlotCount = 8;
  // Slot 1 first; all zero until the script sets components.
  std::array<std::array<float, 4>, kSlotCount> slots{};
};

static_assert(sizeof(RoleShaderParamBlock) == 128, "eight float4 slots, no padding");
