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

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Packs key and arguments; the key's text fills "{0}", "{1}"... with them.
std::string MakeFailure(std::string_view key, std::initializer_list<std::string_view> args = {});
std::string MakeFailure(std::string_view key, const std::vector<std::string>& args);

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
