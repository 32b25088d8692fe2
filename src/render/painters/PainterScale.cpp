/*
 * Holds one process-wide scaling function and applies it to design lengths; while it is empty,
 * lengths come back unchanged.
 */
#include "render/painters/PainterScale.h"

namespace {
DesignLengthScaler& Scaler() {
  static DesignLengthScaler scaler;
  return scaler;
}
}  // namespace

void SetPainterScaler(DesignLengthScaler scaler) { Scaler() = std::move(scaler); }

int32_t ScalePainterLength(int32_t designLength) {
  const DesignLengthScaler& scaler = Scaler();
  return scaler ? scaler(designLength) : designLength;
}
