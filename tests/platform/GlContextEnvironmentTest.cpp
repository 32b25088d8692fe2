#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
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

TEST(GlContextEnvironment, ShaderCacheIsTurnedOffOnlyWhereItsDiskLacksRoom) {
  struct Case {
    uint64_t roomNeeded;     // more than any disk has stands for a full disk
    const char* userSwitch;  // MESA_SHADER_CACHE_DISABLE before, null for unset
    const char* after;       // and afterwards
  };
  const Case cases[] = {
      {1, nullptr, nullptr},             // room enough: Mesa keeps its cache
      {UINT64_MAX, nullptr, "true"},     // a full disk: off before Mesa maps its index
      {UINT64_MAX, "false", "false"},    // the user's own choice stands
  };
  ztest::TempDir dir;
  for (const Case& c : cases) {
    // A folder not made yet is judged by the disk it would be made on.
    ScopedEnv folder("MESA_SHADER_CACHE_DIR", (dir.Path() / "not-yet" / "cache").c_str());
    ScopedEnv off("MESA_SHADER_CACHE_DISABLE", c.userSwitch);
    ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", nullptr);
    zgpu::GlContext::PrepareEnvironment(dir.Path().string(), c.roomNeeded);
    const char* now = std::getenv("MESA_SHADER_CACHE_DISABLE");
    EXPECT_EQ(now ? std::string(now) : "unset", c.after ? std::string(c.after) : "unset")
        << c.roomNeeded;
  }
}

TEST(GlContextEnvironment, ShaderCacheFolderFollowsMesasOrder) {
  struct Case {
    const char *mesa, *xdg, *home, *folder;
  };
  const Case cases[] = {
      {"/m", "/x", "/h", "/m"},
      {nullptr, "/x", "/h", "/x"},
      {"", "/x", "/h", "/x"},
      {nullptr, nullptr, "/h", "/h/.cache"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv mesa("MESA_SHADER_CACHE_DIR", c.mesa);
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(zgpu::ShaderCacheBaseFolder(), c.folder);
  }
}
