#pragma once
// A failure as it travels through the string error channels (a decoder's or an output's LastError,
// a player's error, a script host's reason): a locale key with its arguments, packed into one
// string. Code decides by the key (FailureIs); words are made only where the failure is shown or
// logged (FailureText), in the interface language of that moment.
//
// Packed form: '\x1e' key, then '\x1f' argument for each argument; inside an argument the bytes
// 0x1d, 0x1e and 0x1f are escaped by a 0x1d before them, so an argument may itself be a packed
// failure (a reason inside a reason). A string that does not start with '\x1e' is plain text (a
// library's own message, a path) and is shown as it is.
//
// Text from outside the program (a script's error, a library's message, a file name, a tag, a
// server's reply) never becomes a code: as an argument it is plain text unless the code that packs
// it says it is a reason (FailureReason), and as a whole error it enters through OutsideText.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// One argument of a failure: plain text (its mark bytes shown as U+FFFD, so it can never be read
// as a code), or a packed failure of the program's own given through FailureReason.
class FailureArg {
 public:
  FailureArg(std::string_view text) : text_(text) {}
  FailureArg(const char* text) : text_(text) {}
  FailureArg(const std::string& text) : text_(text) {}
  std::string_view Text() const { return text_; }
  bool IsReason() const { return reason_; }

 private:
  friend FailureArg FailureReason(std::string_view failure);
  std::string_view text_;
  bool reason_ = false;
};

// An argument that is itself a failure (packed) or plain text, told as the reason inside another.
FailureArg FailureReason(std::string_view failure);

// Packs key and arguments; the key's text fills "{0}", "{1}"... with them.
std::string MakeFailure(std::string_view key, std::initializer_list<FailureArg> args = {});
std::string MakeFailure(std::string_view key, const std::vector<std::string>& args);

// Outside text as a whole error: the same text with the channel's mark bytes (0x1d, 0x1e, 0x1f)
// shown as U+FFFD, so it is read as plain text and shown as its own words.
std::string OutsideText(std::string_view text);

// True when s is a packed failure.
bool IsFailureCode(std::string_view s);
// The key of a packed failure; empty for plain text.
std::string_view FailureKey(std::string_view s);
// The arguments of a packed failure, unescaped; empty for plain text.
std::vector<std::string> FailureArgs(std::string_view s);
// True when s is a packed failure with this key.
bool FailureIs(std::string_view s, std::string_view key);

// The words of a failure in the interface language (UTF-8): a packed failure's key text with its
// arguments, each argument that is itself packed turned into words first; plain text unchanged.
std::string FailureText(std::string_view s);
std::u16string FailureTextWide(std::string_view s);
