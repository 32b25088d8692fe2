#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/gpu/GlContext.h"
#include "support/TempDir.h"

namespace {

// Sets or clears a variable for the test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(GlContextEnvironment, SoftwareRendererGetsTheThreadsOneWindowNeedsUnlessTheUserSaid) {
  struct Case {
    bool renderNode;
    const char* forcedSoftware;
    const char* userThreads;
    bool software;
    const char* threads;  // LP_NUM_THREADS afterwards, null for unset
  };
  const std::string own = std::to_string(zgpu::kSoftwareRasterThreads);
  const Case cases[] = {
      {false, nullptr, nullptr, true, own.c_str()},  // no GPU: software, limited
      {false, nullptr, "6", true, "6"},              // the user's own value stands
      {true, nullptr, nullptr, false, nullptr},      // a GPU: nothing changes
      {true, "1", nullptr, true, own.c_str()},       // software asked for over a GPU
      {true, "0", nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    ztest::TempDir dir;
    if (c.renderNode) std::ofstream(dir / "renderD128") << "";
    std::ofstream(dir / "card0") << "";
    ScopedEnv forced("LIBGL_ALWAYS_SOFTWARE", c.forcedSoftware);
    ScopedEnv gallium("GALLIUM_DRIVER", nullptr);
    ScopedEnv threads("LP_NUM_THREADS", c.userThreads);
    EXPECT_EQ(zgpu::GlContext::PrepareEnvironment(dir.Path().string()), c.software)
        << c.renderNode << " " << (c.forcedSoftware ? c.forcedSoftware : "-");
    const char* now = std::getenv("LP_NUM_THREADS");
    EXPECT_EQ(now ? std::string(now) : "unset", c.threads ? std::string(c.threads) : "unset");
  }
}
