/*
 * Points empty fields at one static string and others at a new allocation.
 */
#include "media/SharedText.h"

const SharedText& EmptySharedText() {
  static const SharedText empty = std::make_shared<const std::u16string>();
  return empty;
}

void AssignSharedText(SharedText& field, std::u16string&& text) {
  if (text.empty()) {
    field = EmptySharedText();
  } else {
    field = std::make_shared<const std::u16string>(std::move(text));
  }
  // Moving leaves the string's value unspecified, so only this guarantees it is empty.
  text.clear();
}

void ClearSharedText(SharedText& field) { field = EmptySharedText(); }
