#include "windows/InlineEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/VirtualKeys.h"
#include "support/SimWindowHarness.h"
#include "windows/MenuPaint.h"

namespace {

class InlineEditorTest : public ::testing::Test {
 protected:
  InlineEditorTest() : systemScope_(harness_.Sim()) {
    sim().RegisterClass({"parent", false});
    zwin::WindowParams p;
    p.className = "parent";
    p.rect = {0, 0, 300, 200};
    parent_ = sim().Create(p, std::make_shared<zwin::WindowHandler>());
    sim().Show(parent_, zwin::ShowCommand::Show);
  }
  zwin::SimWindowSystem& sim() { return harness_.Sim(); }

  // Opens an editor over "old" whose commit answers accept_ and records what it saw.
  bool Open(std::u16string initial = u"old", int tag = 0) {
    return editor_.Begin(
        parent_, {10, 10, 110, 30}, std::move(initial), tag,
        [this](const std::u16string& text) {
          commits_.push_back(text);
          return accept_;
        },
        [this] { ++cancels_; });
  }
  void Key(uint32_t vk, uint32_t mods = 0) {
    sim().InjectKey(vk, true, mods);
    sim().InjectKey(vk, false, mods);
    sim().PumpOnce();
  }
  void Type(const std::u16string& text) {
    sim().InjectCommit(text);
    sim().PumpOnce();
  }
  // The columns the selection's colour fills once the logical range [from, to) is selected.
  std::vector<int32_t> Highlighted(size_t from, size_t to) {
    Key(zwin::kVkHome);
    for (size_t i = 0; i < from; ++i) Key(zwin::kVkRight);
    for (size_t i = from; i < to; ++i) Key(zwin::kVkRight, zwin::kModShift);
    MenuImage image;
    EXPECT_TRUE(editor_.Render(&image));
    std::vector<int32_t> columns;
    for (int32_t x = 0; x < image.width; ++x) {
      if (image.RgbAt(x, 2) == 0x0078D7) columns.push_back(x);
    }
    return columns;
  }

  ztest::SimWindowHarness harness_;
  zwin::ScopedWindowSystem systemScope_;
  zwin::WindowHandle parent_ = 0;
  InlineEditHost editor_;
  bool accept_ = true;
  std::vector<std::u16string> commits_;
  int cancels_ = 0;
};

TEST_F(InlineEditorTest, OpensFocusedWithAllSelectedAndAtLeastMinimumSize) {
  ASSERT_TRUE(editor_.Begin(parent_, {5, 5, 15, 13}, u"abc", 0, [](auto&) { return true; }, {}));
  zwin::ScreenRect r;
  ASSERT_TRUE(sim().GetRect(editor_.Window(), &r));
  EXPECT_EQ(r.right - r.left, kInlineEditMinWidth);
  EXPECT_EQ(r.bottom - r.top, kInlineEditMinHeight);
  EXPECT_EQ(sim().Focus(), editor_.Window());
  EXPECT_EQ(editor_.SelectionStart(), 0u);
  EXPECT_EQ(editor_.SelectionEnd(), 3u);
}

TEST_F(InlineEditorTest, RefusesWithoutLiveParentOrCommitCallback) {
  int cancels = 0;
  EXPECT_FALSE(editor_.Begin(
      999999, {0, 0, 50, 20}, u"x", 0, [](auto&) { return true; }, [&] { ++cancels; }));
  EXPECT_FALSE(editor_.Begin(parent_, {0, 0, 50, 20}, u"x", 0, {}, [&] { ++cancels; }));
  EXPECT_FALSE(editor_.Editing());
  EXPECT_EQ(cancels, 0);
}

TEST_F(InlineEditorTest, UnchangedEnterCancelsAndChangedEnterCommits) {
  ASSERT_TRUE(Open());
  Key(zwin::kVkReturn);
  EXPECT_TRUE(commits_.empty());
  EXPECT_EQ(cancels_, 1);
  EXPECT_FALSE(editor_.Editing());

  ASSERT_TRUE(Open());
  Type(u"new");  // replaces the selection
  Key(zwin::kVkReturn);
  ASSERT_EQ(commits_.size(), 1u);
  EXPECT_EQ(commits_[0], u"new");
  EXPECT_EQ(cancels_, 1);
  EXPECT_FALSE(editor_.Editing());
}

TEST_F(InlineEditorTest, RefusedCommitKeepsEditingWithAllSelected) {
  accept_ = false;
  ASSERT_TRUE(Open());
  Type(u"bad");
  Key(zwin::kVkReturn);
  EXPECT_TRUE(editor_.Editing());
  EXPECT_EQ(editor_.SelectionEnd() - editor_.SelectionStart(), 3u);
  Key(zwin::kVkReturn);
  EXPECT_EQ(commits_.size(), 2u);
  EXPECT_EQ(cancels_, 0);
}

TEST_F(InlineEditorTest, EnterAndEscapeWhileComposingGoToTheInputMethod) {
  ASSERT_TRUE(Open());
  sim().InjectComposition(u"ni", 2);
  sim().PumpOnce();
  Key(zwin::kVkReturn);
  Key(zwin::kVkEscape);
  EXPECT_TRUE(editor_.Editing());
  EXPECT_TRUE(commits_.empty());
  EXPECT_EQ(cancels_, 0);
  editor_.OnFocusMoved(parent_);  // an input method window may take the focus meanwhile
  EXPECT_TRUE(editor_.Editing());
  Type(u"你");
  EXPECT_EQ(editor_.Text(), u"你");
  Key(zwin::kVkReturn);
  ASSERT_EQ(commits_.size(), 1u);
  EXPECT_EQ(commits_[0], u"你");
}

TEST_F(InlineEditorTest, FocusLossCommitsOrCancelsByTag) {
  struct Case {
    int tag;
    size_t commits;
    int cancels;
  };
  const Case cases[] = {{0, 1, 0}, {kInlineEditCancelOnFocusLossTag, 0, 1}};
  for (const Case& c : cases) {
    commits_.clear();
    cancels_ = 0;
    ASSERT_TRUE(Open(u"old", c.tag));
    Type(u"x");
    editor_.OnFocusMoved(editor_.Window());  // its own window: nothing
    EXPECT_TRUE(editor_.Editing());
    editor_.OnFocusMoved(parent_);
    EXPECT_FALSE(editor_.Editing());
    EXPECT_EQ(commits_.size(), c.commits);
    EXPECT_EQ(cancels_, c.cancels);
  }
}

TEST_F(InlineEditorTest, NewBeginCancelsTheRunningEditFirst) {
  ASSERT_TRUE(Open());
  const zwin::WindowHandle first = editor_.Window();
  ASSERT_TRUE(Open(u"second"));
  EXPECT_EQ(cancels_, 1);
  EXPECT_NE(editor_.Window(), first);
  EXPECT_EQ(editor_.Text(), u"second");
}

TEST_F(InlineEditorTest, CancelCallbackMayStartANewEdit) {
  ASSERT_TRUE(editor_.Begin(
      parent_, {0, 0, 50, 20}, u"a", 0, [](auto&) { return true; }, [this] { Open(u"again"); }));
  Key(zwin::kVkEscape);
  EXPECT_TRUE(editor_.Editing());
  EXPECT_EQ(editor_.Text(), u"again");
}

TEST_F(InlineEditorTest, TextIsCutAtTheLimitOnACharacterBoundaryAndKeepsOneLine) {
  ASSERT_TRUE(Open(u""));
  // 510 letters then a character outside the basic plane: the pair would end past 511.
  Type(std::u16string(510, u'a') + u"\U0001F600" + u"tail");
  EXPECT_EQ(editor_.Text().size(), 510u);
  EXPECT_TRUE(editor_.WasCut());
  Key(zwin::kVkBack);
  Type(u"b\nc");
  EXPECT_EQ(editor_.Text(), std::u16string(509, u'a') + u"bc");

  std::u16string s = std::u16string(10, u'a') + u"\U0001F600";
  EXPECT_TRUE(CutToCharBoundary(s, 11));
  EXPECT_EQ(s.size(), 10u);
}

TEST_F(InlineEditorTest, EditingKeysMoveOverWholeCharacters) {
  ASSERT_TRUE(Open(u""));
  Type(u"a\U0001F600b");
  Key(zwin::kVkLeft);
  Key(zwin::kVkLeft);
  EXPECT_EQ(editor_.Caret(), 1u);
  Key(zwin::kVkDelete);
  EXPECT_EQ(editor_.Text(), u"ab");
  Key(zwin::kVkEnd);
  Key(zwin::kVkHome, zwin::kModShift);
  Type(u"z");
  EXPECT_EQ(editor_.Text(), u"z");
}

// A click lands on the offset drawn under it. "אבג def" reads from the right: "def" is drawn at
// the left, so a click left of it lands before "d", and one at the far right before "א". "abc אבג"
// reads from the left: a click at its left lands before "a", one at its far right on the Hebrew
// word's reading start, before "א".
TEST_F(InlineEditorTest, AClickOnRightToLeftTextPlacesTheCaretWhereTheTextIsRead) {
  struct Case {
    std::u16string line;
    size_t left, right;
  };
  const Case kCases[] = {
      {u"\u05D0\u05D1\u05D2 def", 4, 0},
      {u"abc \u05D0\u05D1\u05D2", 0, 4},
      {u"abc def", 0, 7},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(Open(c.line));
    zwin::ScreenRect r;
    ASSERT_TRUE(sim().GetRect(editor_.Window(), &r));
    const int32_t y = (r.top + r.bottom) / 2;
    sim().InjectClick({r.left, y});
    sim().PumpOnce();
    EXPECT_EQ(editor_.Caret(), c.left);
    sim().InjectClick({r.right - 1, y});
    sim().PumpOnce();
    EXPECT_EQ(editor_.Caret(), c.right);
  }
}

// The selection covers the selected characters where they are drawn: in "abc אבג def" the
// Hebrew run is read from its right edge, so "אב" is highlighted right of "ג", and the two
// together are the whole run, right of "abc".
TEST_F(InlineEditorTest, TheSelectionOfRightToLeftTextCoversItsCharactersWhereTheyAreDrawn) {
  ASSERT_TRUE(Open(u"abc \u05D0\u05D1\u05D2 def"));
  const std::vector<int32_t> latin = Highlighted(0, 3);
  const std::vector<int32_t> alefBet = Highlighted(4, 6);
  const std::vector<int32_t> gimel = Highlighted(6, 7);
  const std::vector<int32_t> run = Highlighted(4, 7);
  ASSERT_FALSE(latin.empty());
  ASSERT_FALSE(alefBet.empty());
  ASSERT_FALSE(gimel.empty());
  EXPECT_LT(latin.back(), run.front());
  EXPECT_LT(gimel.back(), alefBet.front());
  std::vector<int32_t> both = gimel;
  both.insert(both.end(), alefBet.begin(), alefBet.end());
  EXPECT_EQ(both, run);
}

// An input method's composition is underlined where its characters are drawn: "אב" composed
// before "ג" in "abc ג def" joins the Hebrew run, which is read from its right edge, so the
// underline lies right of "ג", where the selection of the same two characters lies.
TEST_F(InlineEditorTest, TheUnderlineOfARightToLeftCompositionCoversItsCharactersWhereDrawn) {
  ASSERT_TRUE(Open(u"abc \u05D2 def"));
  Key(zwin::kVkHome);
  for (int i = 0; i < 4; ++i) Key(zwin::kVkRight);
  sim().InjectComposition(u"\u05D0\u05D1", 2);
  sim().PumpOnce();
  MenuImage composing;
  ASSERT_TRUE(editor_.Render(&composing));
  // The same line committed, the caret after the same characters: no underline.
  Type(u"\u05D0\u05D1");
  ASSERT_EQ(editor_.Text(), u"abc \u05D0\u05D1\u05D2 def");
  ASSERT_EQ(editor_.Caret(), 6u);
  MenuImage committed;
  ASSERT_TRUE(editor_.Render(&committed));
  ASSERT_EQ(composing.width, committed.width);
  const int32_t row = composing.height - 4;
  // The columns the selection of the two characters fills, and those of "ג".
  const std::vector<int32_t> alefBet = Highlighted(4, 6);
  const std::vector<int32_t> gimel = Highlighted(6, 7);
  ASSERT_FALSE(alefBet.empty());
  ASSERT_FALSE(gimel.empty());
  EXPECT_LT(gimel.back(), alefBet.front());
  // The underline's row: in the ink's colour under the two characters, unchanged elsewhere.
  const uint32_t ink = composing.RgbAt(alefBet[alefBet.size() / 2], row);
  EXPECT_NE(ink, committed.RgbAt(alefBet[alefBet.size() / 2], row));
  for (int32_t x = 0; x < composing.width; ++x) {
    const bool under = std::find(alefBet.begin(), alefBet.end(), x) != alefBet.end();
    if (under) {
      EXPECT_EQ(composing.RgbAt(x, row), ink) << x;
    } else {
      EXPECT_EQ(composing.RgbAt(x, row), committed.RgbAt(x, row)) << x;
    }
  }
}

}  // namespace
