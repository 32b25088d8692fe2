// The window layer's conformance suite on the X server of DISPLAY (mandatory under the Xvfb of
// CI; one line and a skip without a display), and what only real windows show.

#include <gtest/gtest.h>

#include "WindowConformance.h"
#include "support/X11WindowHarness.h"

namespace ztest {

INSTANTIATE_TYPED_TEST_SUITE_P(X11, WindowConformance, X11WindowHarness);

}  // namespace ztest
