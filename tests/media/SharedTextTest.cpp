/*
 * Checks text fields that hold shared pointers to constant strings, with one common empty text
 * standing for no value. Assigning moves a new string in, copying a record copies pointers, and
 * reassigning one record leaves its copies alone. Pointer comparisons, not text comparisons, show
 * where storage is shared.
 */
#include <gtest/gtest.h>

#include <memory>

#include "media/SharedText.h"
#include "media/TrackTags.h"

namespace {

TEST(SharedText, EmptyValuesShareOneTextAndCopiesShareTexts) {
  SharedText field;
  std::u16string text = u"Title";
  AssignSharedText(field, std::move(text));
  EXPECT_TRUE(text.empty());
  ASSERT_TRUE(field);
  EXPECT_EQ(*field, u"Title");
  std::u16string empty;
  AssignSharedText(field, std::move(empty));
  EXPECT_EQ(field.get(), EmptySharedText().get());

  TrackTags a;
  EXPECT_EQ(a.title.get(), EmptySharedText().get());
  EXPECT_EQ(a.genre.get(), EmptySharedText().get());
  std::u16string artist = u"Artist";
  AssignSharedText(a.artist, std::move(artist));
  a.comment = std::u16string(1, u'c');
  a.rating = 4;
  TrackTags b = a;
  EXPECT_EQ(b.artist.get(), a.artist.get());
  EXPECT_EQ(b.comment.size(), 1u);
  EXPECT_EQ(b.rating, 4);
}

TEST(SharedText, RecordsNeverChangeEachOthersTexts) {
  TrackTags a;
  AssignSharedText(a.title, u"Blue");
  // A weak pointer owns nothing, so it expires only after both a.title and b.title have let go of
  // "Blue".
  std::weak_ptr<const std::u16string> blue = a.title;
  TrackTags b = a;
  AssignSharedText(b.title, u"Red");
  EXPECT_EQ(*a.title, u"Blue");
  EXPECT_EQ(*b.title, u"Red");
  AssignSharedText(a.title, std::u16string());
  EXPECT_EQ(a.title.get(), EmptySharedText().get());
  EXPECT_TRUE(blue.expired());

  AssignSharedText(a.artist, u"Artist");
  auto c = std::make_unique<TrackTags>(a);
  EXPECT_EQ(c->artist.get(), a.artist.get());
  // Drops a's pointer, so c must keep "Artist" alive by itself.
  a = TrackTags();
  ClearSharedText(c->title);
  EXPECT_EQ(*c->artist, u"Artist");
  EXPECT_EQ(c->title.get(), EmptySharedText().get());
}

}  // namespace
