/*
 * Feeds plain input structs to the list pane's menu builders and compares each returned menu,
 * flattened by Shape to one line of ids and marks, with an expected string from a table. Nothing
 * is shown or clicked, so no window system is needed. Because the whole line is compared, a change
 * in order, separators, checks or grey state fails a case. Item texts are not part of that line
 * and are checked separately where they depend on the input. The builders take the "add to
 * playlist" entry ready made from their caller, so the tests build one themselves.
 */
#include "windows/MenuListPane.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/AppCommands.h"

namespace {

// Ids in order: "-" separator, ">" submenu, "c" checked, "g" grey.
std::string Shape(const std::vector<zwin::MenuItem>& items) {
  std::string out;
  for (const zwin::MenuItem& it : items) {
    if (!out.empty()) out += ' ';
    if (it.separator) {
      out += '-';
      continue;
    }
    // A submenu prints as ">" whatever it holds, with its marks after it: a grey one reads ">g".
    // The id of such an item is never shown.
    out += it.submenu.empty() ? std::to_string(it.id) : ">";
    if (it.checked) out += 'c';
    if (it.disabled) out += 'g';
  }
  return out;
}

zwin::MenuItem AddToPlaylistItem() {
  zwin::MenuItem item;
  item.text = u"menu.add_to_playlist";
  zwin::MenuItem temp;
  temp.id = kCmdAddToTempList;
  temp.text = u"temp";
  // One entry is enough, but it is needed: with an empty submenu Shape would print this item as an
  // id instead of ">".
  item.submenu.push_back(temp);
  return item;
}

TEST(MenuListPaneTest, LibraryRowMenus) {
  struct Case {
    const char* name;
    ListKind kind;
    bool playlistsView;
    bool coverKey;
    bool placeholder;
    size_t tracks;
    const char* shape;
  };
  // The placeholder row keeps 3 tracks and the empty category has 0, so each condition is shown to
  // grey the submenu by itself. The temporary and the saved list differ only in 40022 and 40023,
  // grey in the former.
  const Case cases[] = {
      {"stream row", ListKind::Streams, true, true, false, 0, "40028"},
      {"CD row", ListKind::Cd, true, false, false, 0, "40022 - 40083g 40084g 40089 40090"},
      {"temporary list", ListKind::Temporary, true, true, false, 0,
       "40025 40026 - 40027 40037g 40022g 40028g 40023g - 40083 40084g 40089 40090"},
      {"saved list", ListKind::Saved, true, true, false, 0,
       "40025 40026 - 40027 40037g 40022 40028g 40023 - 40083 40084g 40089 40090"},
      {"category", ListKind::Category, false, true, false, 3, "40083 40084g 40089 40090 - >"},
      {"placeholder", ListKind::Category, false, true, true, 3, "40083 40084g 40089 40090 - >g"},
      {"empty category", ListKind::Category, false, true, false, 0,
       "40083 40084g 40089 40090 - >g"},
  };
  for (const Case& c : cases) {
    LibraryRowMenuInput in;
    in.kind = c.kind;
    in.playlistsView = c.playlistsView;
    in.hasCoverKey = c.coverKey;
    in.emptyPlaceholder = c.placeholder;
    in.trackCount = c.tracks;
    in.addToPlaylist = AddToPlaylistItem();
    EXPECT_EQ(Shape(BuildLibraryRowMenu(in).items), c.shape) << c.name;
  }
}

TEST(MenuListPaneTest, AddMenus) {
  struct Case {
    ListKind kind;
    bool playlistsView;
    bool restricted;
    const char* shape;  // "none" when no menu
  };
  const Case cases[] = {
      {ListKind::Cd, true, false, "none"},
      {ListKind::Streams, true, false, "40034 40029"},
      {ListKind::Streams, false, false, "40034"},
      {ListKind::Archive, true, false, "40029"},
      {ListKind::Archive, false, false, "none"},
      {ListKind::Saved, true, false, "40030 40262 40029"},
      {ListKind::Saved, true, true, "none"},
      {ListKind::Temporary, false, false, "none"},
  };
  for (const Case& c : cases) {
    const auto m = BuildAddMenu({c.kind, c.playlistsView, c.restricted});
    // A list that offers nothing must give no menu at all: one without items would print as an
    // empty string and fail against "none".
    EXPECT_EQ(m ? Shape(m->items) : "none", c.shape) << static_cast<int>(c.kind);
  }
}

TEST(MenuListPaneTest, TrackMenus) {
  const TrackMenuTarget tagged{true, false, true, false};
  const TrackMenuTarget cdTrack{false, true, true, false};
  struct Case {
    const char* name;
    ListKind kind;
    bool multi;
    std::vector<TrackMenuTarget> targets;
    bool queue;
    const char* shape;
  };
  // The queue flag is also set for the CD list, whose menu still lacks the 40260 and 40261 that
  // the selected rows get.
  const Case cases[] = {
      {"one row, empty queue", ListKind::Saved, false, {tagged}, false,
       "40031 40030 40263 40262 40032 - > - 40152 - > 40067 > 40066g - 40035"},
      {"three selected rows", ListKind::Saved, true, {tagged, tagged, tagged}, true,
       "40031 40030 40263 40262 40032 - 40260 40261 - > - 40152 - > 40067 >"},
      {"CD list", ListKind::Cd, false, {cdTrack}, true, "- 40033 40066g - 40035"},
      {"stream list", ListKind::Streams, false, {tagged}, false, "40032 40034 - > - 40035"},
  };
  for (const Case& c : cases) {
    TrackMenuInput in;
    in.kind = c.kind;
    in.validRow = true;
    in.multi = c.multi;
    in.targets = c.targets;
    in.queueHasItems = c.queue;
    in.addToPlaylist = AddToPlaylistItem();
    in.addToPlaylistEnabled = true;
    const zwin::Menu m = BuildTrackMenu(in);
    EXPECT_EQ(Shape(m.items), c.shape) << c.name;
    if (c.multi) {
      EXPECT_EQ(m.Find(kCmdTrackRemove)->text, u"menu.track_remove_batch");
      EXPECT_EQ(m.Find(kCmdEditTags)->text, u"menu.edit_tag_batch");
      EXPECT_EQ(m.Find(kCmdInfoLine), nullptr);
    }
  }
}

TEST(MenuListPaneTest, RatingSubmenuListsFiveStarsFirst) {
  struct Case {
    int rating;
    const char* shape;
  };
  // The ids run downwards from five stars, so a rating of r checks 40059 + r: 4 gives 40063. A
  // rating of 0 checks 40065, the entry behind the separator.
  const Case cases[] = {{0, "40064 40063 40062 40061 40060 - 40065c"},
                        {4, "40064 40063c 40062 40061 40060 - 40065"}};
  for (const Case& c : cases) {
    TrackMenuInput in;
    in.validRow = true;
    in.targets = {{true, false, true, true}};
    in.rating = c.rating;
    const zwin::Menu m = BuildTrackMenu(in);
    const auto rate = std::find_if(m.items.begin(), m.items.end(),
                                   [](const zwin::MenuItem& it) { return it.text == u"menu.rate"; });
    ASSERT_NE(rate, m.items.end());
    EXPECT_EQ(Shape(rate->submenu), c.shape);
    EXPECT_EQ(rate->submenu.front().text, u"\u2605\u2605\u2605\u2605\u2605");
    EXPECT_NE(m.Find(kCmdUnfavorite), nullptr);
  }
}

}  // namespace
