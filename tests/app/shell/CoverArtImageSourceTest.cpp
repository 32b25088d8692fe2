#include "app/shell/CoverArtImageSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "lib/text/Utf.h"
#include "support/TempDir.h"

namespace {

// Without a request the service offers no picture, and a reload asked for with no picture and no
// window runs no task: the cover view then shows its placeholder.
TEST(CoverArtImageSource, OffersTheServicePictureAndAsksForReloads) {
  ztest::TempDir dir;
  std::vector<std::function<void()>> tasks;
  CoverArtOptions options;
  options.catalogPath = Utf8ToWide((dir.Path() / "catalog.db").string());
  options.submit = [&](const char*, std::function<void()> task) {
    tasks.push_back(std::move(task));
    return true;
  };
  CoverArtService service(std::move(options));
  CoverArtImageSource source(service, {});
  CoverImageSource& view = source;
  EXPECT_EQ(view.CurrentImage(1000), nullptr);
  view.EnsureCurrentImageResident();
  EXPECT_TRUE(tasks.empty());
}

}  // namespace
