#pragma once
// The packed artist catalogue file "catalog.dat": the magic "ZVART01" and a zero byte, the JSON
// text's length as an unsigned 64-bit little-endian count, then the JSON text as one zlib stream.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr char16_t kCatalogFileName[] = u"catalog.dat";
inline constexpr uint64_t kMaxCatalogJsonBytes = 0x1000000;  // 16 MiB
inline constexpr int kCatalogDeflateLevel = 9;

// The first of the executable's folder and its seven nearest ancestors whose "data" folder holds
// catalog.dat; empty when none does.
std::u16string FindCatalogFile();
std::u16string FindCatalogFileFrom(std::u16string_view startDir);

// The JSON text of a catalogue file; empty when the file is missing, malformed, out of range or
// damaged. A leading UTF-8 byte-order mark is skipped.
std::string ReadCatalogBlob(std::u16string_view path);
std::string UnpackCatalogBlob(std::string_view bytes);

// The bytes of a catalogue file; empty when it is missing, no regular file or too large.
std::string ReadCatalogFile(std::u16string_view path);

// The packed stream of a catalogue file and the JSON length it declares.
struct CatalogStream {
  std::string_view packed;
  size_t length = 0;
};
// False when the bytes are no catalogue file (magic, declared length or packed size refused; a
// declared length beyond what the packed bytes could inflate to is refused too).
bool ParseCatalogHeader(std::string_view bytes, CatalogStream& out);

// Inflates a catalogue stream into one buffer of the declared length, a chunk at a time, so that
// the reader scans the text right behind the inflate. Whoever needs text inflates the next chunk:
// the reader itself, or for a long text a helper thread that runs ahead of it once it is up, so
// that neither ever sleeps waiting for the other.
class CatalogInflater {
 public:
  // The stream's bytes must outlive the inflater.
  explicit CatalogInflater(const CatalogStream& stream);
  ~CatalogInflater();  // stops the inflate where it stands; the helper thread ends on its own
  CatalogInflater(const CatalogInflater&) = delete;
  CatalogInflater& operator=(const CatalogInflater&) = delete;

  // The text inflated so far, once it holds more than `size` bytes or the inflate has stopped.
  // Views stay valid as long as the inflater lives.
  std::string_view WaitBeyond(size_t size);
  // Inflates to the end: true when the stream ended, its check sum right, with exactly the
  // declared length.
  bool Succeeded();

 private:
  struct Shared;
  std::unique_ptr<char[]> text_;
  std::shared_ptr<Shared> shared_;
};

// The file bytes for a JSON text (the same text always gives the same bytes).
std::string PackCatalogJson(std::string_view json, int level = kCatalogDeflateLevel);
