/*
 * Packs a locale key and its arguments into one string and takes it apart again. Packing either
 * replaces mark bytes (plain text) or escapes them (reasons), so a bare argument mark always
 * separates arguments. Turning a failure into words walks the same structure recursively,
 * innermost reasons first, and hands key and arguments to the localizer.
 */
#include "foundation/Failure.h"

#include <string>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"

namespace {

constexpr char kStart = '\x1e';
constexpr char kArg = '\x1f';
constexpr char kEscape = '\x1d';
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
// Reasons inside reasons are the program's own and shallow; deeper ones are shown as plain text.
constexpr int kMaxReasonDepth = 8;

bool IsMark(char c) { return c == kStart || c == kArg || c == kEscape; }

void AppendOutside(std::string& out, std::string_view text) {
  for (char c : text) {
    if (IsMark(c))
      out += kReplacement;
    else
      out += c;
  }
}

void AppendArg(std::string& out, const FailureArg& arg) {
  out += kArg;
  if (!arg.IsReason()) {
    AppendOutside(out, arg.Text());
    return;
  }
  // A reason keeps its marks, each behind an escape: 1e k 1f a is stored as 1d 1e k 1d 1f a. Every
  // further nesting escapes the escapes too, and each FailureArgs call takes off one layer.
  for (char c : arg.Text()) {
    if (IsMark(c)) out += kEscape;
    out += c;
  }
}

std::u16string TextWide(std::string_view s, int depth) {
  // The outermost failure has depth 0, so reasons are expanded down to depth 8; at 9 the packed
  // text is shown with its marks replaced, which also bounds the recursion.
  if (!IsFailureCode(s) || depth > kMaxReasonDepth) return Utf8ToWide(OutsideText(s));
  const std::string key(FailureKey(s));
  std::vector<std::u16string> args;
  for (const std::string& a : FailureArgs(s)) args.push_back(TextWide(a, depth + 1));
  return LocalizeFormat(key.c_str(), args);
}

}  // namespace

// The argument only views the text, which must stay alive until MakeFailure has copied it.
FailureArg FailureReason(std::string_view failure) {
  FailureArg arg(failure);
  arg.reason_ = true;
  return arg;
}

std::string MakeFailure(std::string_view key, std::initializer_list<FailureArg> args) {
  std::string out;
  out += kStart;
  // The key goes in unescaped, so it must hold no mark bytes: FailureKey would end it at the first
  // 0x1f.
  out += key;
  for (const FailureArg& a : args) AppendArg(out, a);
  return out;
}

std::string MakeFailure(std::string_view key, const std::vector<std::string>& args) {
  std::string out;
  out += kStart;
  out += key;
  // Each string counts as plain text here, even a packed failure; a reason needs the other
  // overload.
  for (const std::string& a : args) AppendArg(out, FailureArg(a));
  return out;
}

std::string OutsideText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendOutside(out, text);
  return out;
}

bool IsFailureCode(std::string_view s) { return !s.empty() && s.front() == kStart; }

std::string_view FailureKey(std::string_view s) {
  if (!IsFailureCode(s)) return {};
  s.remove_prefix(1);
  const size_t end = s.find(kArg);
  // The result points into the caller's string and is valid only as long as that is.
  return end == std::string_view::npos ? s : s.substr(0, end);
}

std::vector<std::string> FailureArgs(std::string_view s) {
  std::vector<std::string> args;
  if (!IsFailureCode(s)) return args;
  size_t i = s.find(kArg);
  while (i != std::string_view::npos && i < s.size()) {
    std::string arg;
    size_t j = i + 1;
    for (; j < s.size() && s[j] != kArg; ++j) {
      // Skipping the escape takes the next byte literally, even an argument mark; an escape that
      // is the last byte is kept as it is.
      if (s[j] == kEscape && j + 1 < s.size()) ++j;
      arg += s[j];
    }
    // An argument mark with nothing after it still yields an empty argument, so later positions do
    // not shift.
    args.push_back(std::move(arg));
    i = j < s.size() ? j : std::string_view::npos;
  }
  return args;
}

bool FailureIs(std::string_view s, std::string_view key) {
  return IsFailureCode(s) && FailureKey(s) == key;
}

std::u16string FailureTextWide(std::string_view s) { return TextWide(s, 0); }

std::string FailureText(std::string_view s) {
  if (!IsFailureCode(s)) return OutsideText(s);
  return WideToUtf8(FailureTextWide(s));
}
