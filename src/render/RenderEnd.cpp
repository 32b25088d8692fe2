/*
 * Reports an end when either the stored check or the termination signal says so; an unset check
 * counts as no and is not called.
 */
#include "render/RenderEnd.h"

#include <utility>

#include "platform/sys/TerminationSignals.h"

namespace {

std::function<bool()>& EndCheck() {
  static std::function<bool()> check;
  return check;
}

}  // namespace

void SetRenderEndCheck(std::function<bool()> check) { EndCheck() = std::move(check); }

bool RenderEndAsked() {
  const std::function<bool()>& check = EndCheck();
  const bool closing = check && check();
  return closing || zsys::TerminationRequestSignal() != 0;
}
