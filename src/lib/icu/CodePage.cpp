/*
 * Converts between bytes and UTF-16 through ICU converters that stop at the first bad sequence,
 * and decides the process's legacy code page. DecodeStrict and EncodeStrict each open a converter
 * of their own through OpenStrictConverter, so calls share no converter state. The one shared
 * value is the atomic gAnsiCodePage, filled on first use from the locale environment variables
 * through DefaultAnsiCodePageForLocale, or set directly by SetAnsiCodePage.
 */
#include "lib/icu/CodePage.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "lib/icu/Converter.h"

namespace zicu {
namespace {

// ICU converter names tried for a Windows code page number, in order.
std::string IcuNameFor(int codePage, int attempt) {
  // These two pages have a single name each; the empty string for later attempts tells
  // OpenStrictConverter to give up.
  if (codePage == kCodePageUtf8) return attempt == 0 ? "UTF-8" : std::string();
  if (codePage == kCodePageGbk) return attempt == 0 ? "windows-936-2000" : std::string();
  // Page 1251 is tried as "windows-1251", "cp1251" and "ibm-1251", then the empty name ends the
  // search.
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
  // The first variable that is set and not empty wins, in the precedence POSIX gives them. With
  // LC_ALL empty, LC_CTYPE unset and LANG "ru_RU.UTF-8" the page is 1251: the charset part plays
  // no role.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return DefaultAnsiCodePageForLocale(v);
  }
  return kCodePageWestern;
}

}  // namespace

ConverterPtr OpenStrictConverter(int codePage) {
  if (codePage <= 0) return nullptr;
  // Ends with the first converter that opens and accepts both callbacks, or with null at the empty
  // name.
  for (int attempt = 0;; ++attempt) {
    const std::string name = IcuNameFor(codePage, attempt);
    if (name.empty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !cnv) continue;
    // ICU's default callbacks write substitution characters and report success; stopping instead
    // is what turns a bad sequence into a failure status for the callers.
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) continue;
    return cnv;
  }
}

bool DecodeStrict(int codePage, std::string_view bytes, std::u16string& out) {
  ConverterPtr cnv = OpenStrictConverter(codePage);
  if (!cnv) return false;
  // Tested after the converter is opened, so an unknown code page fails for empty input as well.
  if (bytes.empty()) {
    out.clear();
    return true;
  }
  // A single byte never makes more than two UTF-16 units in any code page ICU supports.
  std::u16string result(bytes.size() * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(cnv.get(), result.data(), static_cast<int32_t>(result.size()),
                                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  // Returning before out is assigned leaves the caller's text as it was; the conversion works in a
  // local buffer for that reason.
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
  // ICU's macro adds room for ten more characters: 5 units at 2 bytes at most reserve (5 + 10) * 2
  // = 30 bytes. The string is cut to the real length afterwards.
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
  // Stores the locale's page only while the value is still 0, so a page set by another thread in
  // the meantime is kept; the load after it returns what was actually stored.
  gAnsiCodePage.compare_exchange_strong(expected, cp, std::memory_order_acq_rel);
  return gAnsiCodePage.load(std::memory_order_acquire);
}

void SetAnsiCodePage(int codePage) {
  // Zero and negative numbers both store 0, which makes the next AnsiCodePage call read the locale
  // again.
  gAnsiCodePage.store(codePage > 0 ? codePage : 0, std::memory_order_release);
}

namespace {

// Changes ASCII letters only, so the result doesn't depend on the C locale as std::tolower does.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerPart(std::string_view text) {
  std::string out;
  for (char c : text) out.push_back(Lower(c));
  return out;
}

// The legacy code page Windows gives a language, by its ISO 639 code.
struct LanguagePage {
  const char* language;
  int codePage;
};
// Searched from the top after the special cases in DefaultAnsiCodePageForLocale. Chinese is
// decided there and has no row; the rows for "sr", "uz" and "az" hold the page for their usual
// script, once the exceptions have been ruled out.
constexpr LanguagePage kLanguagePages[] = {
    // Central European
    {"pl", 1250},
    {"cs", 1250},
    {"sk", 1250},
    {"hu", 1250},
    {"sl", 1250},
    {"hr", 1250},
    {"bs", 1250},
    {"ro", 1250},
    {"sq", 1250},
    {"tk", 1250},
    // Cyrillic
    {"ru", 1251},
    {"uk", 1251},
    {"be", 1251},
    {"bg", 1251},
    {"mk", 1251},
    {"sr", 1251},
    {"kk", 1251},
    {"ky", 1251},
    {"tt", 1251},
    {"mn", 1251},
    {"tg", 1251},
    {"ba", 1251},
    {"sah", 1251},
    {"el", 1253},
    {"tr", 1254},
    {"az", 1254},
    {"uz", 1254},
    {"he", 1255},
    {"iw", 1255},
    {"yi", 1255},
    {"ar", 1256},
    {"fa", 1256},
    {"ur", 1256},
    {"ug", 1256},
    {"ckb", 1256},
    {"ps", 1256},
    {"lt", 1257},
    {"lv", 1257},
    {"et", 1257},
    {"vi", 1258},
    {"th", 874},
    {"ja", 932},
    {"ko", 949},
};

}  // namespace

int DefaultAnsiCodePageForLocale(std::string_view localeName) {
  // language[_REGION][.charset][@modifier], or with '-' as Windows and browsers write it.
  const size_t languageEnd = localeName.find_first_of("_-.@");
  // Without a separator the whole name is the language. "sr_RS.UTF-8@latin" splits into language
  // "sr", region "rs" and modifier "latin", which gives 1250 instead of the table's 1251.
  const std::string language = LowerPart(localeName.substr(0, languageEnd));
  std::string region, modifier;
  if (languageEnd != std::string_view::npos &&
      (localeName[languageEnd] == '_' || localeName[languageEnd] == '-')) {
    const std::string_view rest = localeName.substr(languageEnd + 1);
    // The region runs up to the charset or modifier and may hold several subtags: "zh-Hant-TW"
    // gives "hant-tw", which is why the Chinese case below also accepts the prefix "hant".
    region = LowerPart(rest.substr(0, rest.find_first_of(".@")));
  }
  if (const size_t at = localeName.find('@'); at != std::string_view::npos)
    modifier = LowerPart(localeName.substr(at + 1));
  if (language == "zh") {
    // Traditional Chinese (Taiwan, Hong Kong, Macao) is Big5; the rest GBK.
    const bool traditional = region == "tw" || region == "hk" || region == "mo" ||
                             region == "hant" || region.rfind("hant", 0) == 0;
    return traditional ? kCodePageBig5 : kCodePageGbk;
  }
  // Serbian, Uzbek and Azerbaijani in Latin letters take the Latin page of the region.
  if (language == "sr" && (modifier == "latin" || region == "latn")) return 1250;
  if ((language == "uz" || language == "az") && (modifier == "cyrillic" || region == "cyrl"))
    return 1251;
  for (const LanguagePage& l : kLanguagePages)
    if (language == l.language) return l.codePage;
  // Names without a language of the table, such as "C", "POSIX" or "en_US", end here.
  return kCodePageWestern;
}

bool IsCodePageSupported(int codePage) { return OpenStrictConverter(codePage) != nullptr; }

}  // namespace zicu
