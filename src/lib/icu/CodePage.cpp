#include "lib/icu/CodePage.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "lib/icu/Converter.h"

namespace zicu {
namespace {

// ICU converter names tried for a Windows code page number, in order.
std::string IcuNameFor(int codePage, int attempt) {
  if (codePage == kCodePageUtf8) return attempt == 0 ? "UTF-8" : std::string();
  if (codePage == kCodePageGbk) return attempt == 0 ? "windows-936-2000" : std::string();
  switch (attempt) {
    case 0:
      return "windows-" + std::to_string(codePage);
    case 1:
      return "cp" + std::to_string(codePage);
    case 2:
      return "ibm-" + std::to_string(codePage);
    default:
      return std::string();
  }
}

std::atomic<int> gAnsiCodePage{0};  // 0: not decided yet

int LocaleDefault() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return DefaultAnsiCodePageForLocale(v);
  }
  return kCodePageWestern;
}

}  // namespace

ConverterPtr OpenStrictConverter(int codePage) {
  if (codePage <= 0) return nullptr;
  for (int attempt = 0;; ++attempt) {
    const std::string name = IcuNameFor(codePage, attempt);
    if (name.empty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !cnv) continue;
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) continue;
    return cnv;
  }
}

bool DecodeStrict(int codePage, std::string_view bytes, std::u16string& out) {
  ConverterPtr cnv = OpenStrictConverter(codePage);
  if (!cnv) return false;
  if (bytes.empty()) {
    out.clear();
    return true;
  }
  // A single byte never makes more than two UTF-16 units in any code page ICU supports.
  std::u16string result(bytes.size() * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(cnv.get(), result.data(), static_cast<int32_t>(result.size()),
                                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status) || n < 0) return false;
  result.resize(static_cast<size_t>(n));
  out = std::move(result);
  return true;
}

bool EncodeStrict(int codePage, std::u16string_view text, std::string& out) {
  ConverterPtr cnv = OpenStrictConverter(codePage);
  if (!cnv) return false;
  if (text.empty()) {
    out.clear();
    return true;
  }
  std::string result(static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(
                         text.size(), ucnv_getMaxCharSize(cnv.get()))),
                     '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(cnv.get(), result.data(), static_cast<int32_t>(result.size()),
                                    text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status) || n < 0) return false;
  result.resize(static_cast<size_t>(n));
  out = std::move(result);
  return true;
}

bool DecodeGbkStrict(std::string_view bytes, std::u16string& out) {
  return DecodeStrict(kCodePageGbk, bytes, out);
}

bool DecodeAnsiStrict(std::string_view bytes, std::u16string& out) {
  return DecodeStrict(AnsiCodePage(), bytes, out);
}

int AnsiCodePage() {
  int cp = gAnsiCodePage.load(std::memory_order_acquire);
  if (cp != 0) return cp;
  cp = LocaleDefault();
  int expected = 0;
  gAnsiCodePage.compare_exchange_strong(expected, cp, std::memory_order_acq_rel);
  return gAnsiCodePage.load(std::memory_order_acquire);
}

void SetAnsiCodePage(int codePage) {
  gAnsiCodePage.store(codePage > 0 ? codePage : 0, std::memory_order_release);
}

int DefaultAnsiCodePageForLocale(std::string_view localeName) {
  if (localeName.size() >= 2 && (localeName[0] == 'z' || localeName[0] == 'Z') &&
      (localeName[1] == 'h' || localeName[1] == 'H'))
    return kCodePageGbk;
  return kCodePageWestern;
}

bool IsCodePageSupported(int codePage) { return OpenStrictConverter(codePage) != nullptr; }

}  // namespace zicu
