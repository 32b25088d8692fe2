#pragma once
// Readers of the catalogue's JSON text, scanning each artist object in place: a key is found by
// the first occurrence of its quoted text anywhere in the object, and its value must be a string
// or an array of strings.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads the string whose opening quote is at text[pos] into out (UTF-8) and sets pos just past its
// closing quote. "\n", "\t", "\r" and "\uXXXX" are decoded (an escaped surrogate pair gives one
// character, a lone half U+FFFD); any other escaped character stands for itself. False when the
// closing quote is missing.
bool JsonReadString(std::string_view text, size_t& pos, std::string& out);

// A string value as it stands in the text: the bytes between its quotes.
struct JsonRawString {
  size_t open = 0;       // index of the opening quote
  std::string_view raw;  // the bytes between the quotes
  bool escaped = false;  // raw holds a backslash
};
// The string at text[pos] (after a key's ':'); false when there is none or it is not closed.
bool JsonRawStringAt(std::string_view text, size_t pos, JsonRawString& out);
// The array of strings at text[pos]; false (out emptied) when any element is not a string.
bool JsonRawStringArrayAt(std::string_view text, size_t pos, std::vector<JsonRawString>& out);
// The decoded text of a raw string: raw itself without escapes, else decoded into scratch.
std::string_view JsonStringText(std::string_view text, const JsonRawString& s,
                                std::string& scratch);

// Up to 64 keys looked for in objects.
class JsonKeySet {
 public:
  JsonKeySet(const std::string_view* keys, size_t count);
  size_t Count() const { return count_; }
  // For every key not found yet whose quoted text starts at text[q], the value position after it
  // (blanks, ':' and blanks skipped; npos when no ':' follows).
  void MatchAt(std::string_view text, size_t q, size_t* values, uint64_t& missing) const {
    if (q + 1 >= text.size()) return;
    const uint64_t candidates = byFirst_[static_cast<uint8_t>(text[q + 1])] & missing;
    if (candidates != 0) Match(text, q, candidates, values, missing);
  }
  uint64_t All() const { return all_; }

 private:
  static size_t ValueAfter(std::string_view text, size_t keyEnd);
  void Match(std::string_view text, size_t q, uint64_t candidates, size_t* values,
             uint64_t& missing) const;

  const std::string_view* keys_;
  size_t count_;
  uint64_t all_;
  uint64_t byFirst_[256] = {};  // the keys that start with each byte
};

// The object that opens at text[open]: the index of its closing brace (braces inside strings do
// not count; npos when the text ends first), and for each key the value position after its first
// quoted occurrence inside the object (npos when none).
size_t JsonScanObject(std::string_view text, size_t open, const JsonKeySet& keys, size_t* values);

// "key": "value" anywhere in the object.
bool JsonStringField(std::string_view object, std::string_view key, std::string& out);
// "key": ["a", "b"]; an element that is not a string fails the whole field (out emptied).
bool JsonStringArrayField(std::string_view object, std::string_view key,
                          std::vector<std::string>& out);
