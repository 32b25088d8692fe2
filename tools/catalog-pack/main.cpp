// catalog-pack TABLE OUT: checks the artist table and writes the packed artist catalogue.
//
// Errors in the table are printed and nothing is written (exit 1); albums claimed by two artists
// and keys that two artists share are reported but do not stop the packing. The same table always
// gives the same bytes.
#include <cstdio>
#include <string>

#include "catalog-pack/ArtistTable.h"
#include "lib/text/Utf.h"
#include "metadata/CatalogFile.h"
#include "platform/fs/FileSystem.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: catalog-pack TABLE OUT\n");
    return 2;
  }
  const std::string tablePath = argv[1];
  const std::u16string outPath = Utf8ToWide(argv[2]);
  std::string text;
  if (!zfs::ReadWholeFile(Utf8ToWide(tablePath), &text)) {
    std::fprintf(stderr, "catalog-pack: cannot read %s\n", tablePath.c_str());
    return 1;
  }
  const ArtistTable table = ParseArtistTable(text);
  for (const auto& w : table.warnings)
    std::fprintf(stderr, "%s:%s (warning)\n", tablePath.c_str(), w.c_str());
  for (const auto& e : table.errors) std::fprintf(stderr, "%s:%s\n", tablePath.c_str(), e.c_str());
  if (!table.errors.empty()) return 1;

  const std::string json = ArtistTableJson(table);
  if (json.size() > kMaxCatalogJsonBytes) {
    std::fprintf(stderr, "catalog-pack: the catalogue is larger than 16 MiB\n");
    return 1;
  }
  const std::string packed = PackCatalogJson(json);
  if (packed.empty() || !zfs::CreateDirectories(zfs::ParentPath(outPath)) ||
      !zfs::WriteFileAtomic(outPath, packed)) {
    std::fprintf(stderr, "catalog-pack: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
