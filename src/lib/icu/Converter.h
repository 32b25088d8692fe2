#pragma once
// Owning handle of an ICU converter (UConverter), closed in its destructor.

#include <unicode/ucnv.h>

#include <memory>

namespace zicu {

struct ConverterCloser {
  void operator()(UConverter* cnv) const noexcept { ucnv_close(cnv); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Opens the converter of a Windows code page number, set to stop at the first invalid or unmapped
// sequence in both directions. Null when ICU has no converter for it.
ConverterPtr OpenStrictConverter(int codePage);

}  // namespace zicu
