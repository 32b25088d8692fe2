#pragma once
// A shared, immutable, never-null wide string. Copies share one text; every empty value shares the
// one process-wide empty text, so track records with many empty fields cost nothing extra.

#include <memory>
#include <string>
#include <string_view>

using SharedText = std::shared_ptr<const std::u16string>;

// The process-wide empty text (never null, never changed).
const SharedText& EmptySharedText();

// Stores a new shared copy of the text in the field, or the empty text when it is empty. The
// caller's string is left empty.
void AssignSharedText(SharedText& field, std::u16string&& text);

// Stores the empty text in the field.
void ClearSharedText(SharedText& field);

// The text of a field; a null field (never stored by this code) reads as empty.
inline std::u16string_view SharedTextView(const SharedText& field) {
  return field ? std::u16string_view(*field) : std::u16string_view();
}
