#pragma once
// A small artist catalogue written by the test into a temporary folder and installed as the
// process-wide one for the fixture's lifetime.

#include <memory>
#include <string>

#include "lib/text/Utf.h"
#include "metadata/ArtistCatalog.h"
#include "metadata/CatalogFile.h"
#include "support/TempDir.h"

namespace ztest {

class TestCatalog {
 public:
  // json: the catalogue's JSON text; empty installs a catalogue without a file.
  explicit TestCatalog(const std::string& json) {
    const auto path = dir_ / "data" / "catalog.dat";
    if (!json.empty()) WriteFile(path, PackCatalogJson(json));
    catalog_ = std::make_unique<ArtistCatalog>(Utf8ToWide(path.string()));
    previous_ = ArtistCatalog::OverrideInstance(catalog_.get());
  }
  ~TestCatalog() { ArtistCatalog::OverrideInstance(previous_); }
  TestCatalog(const TestCatalog&) = delete;
  TestCatalog& operator=(const TestCatalog&) = delete;

  const ArtistCatalog& operator*() const { return *catalog_; }
  const ArtistCatalog* operator->() const { return catalog_.get(); }

 private:
  TempDir dir_;
  std::unique_ptr<ArtistCatalog> catalog_;
  ArtistCatalog* previous_ = nullptr;
};

}  // namespace ztest
