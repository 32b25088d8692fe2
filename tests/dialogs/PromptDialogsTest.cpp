/*
 * Runs the name and URL prompts in the simulated window system and checks the returned code and
 * the text behind args.value. Both calls block until the prompt closes, so the user's keys and
 * clicks are queued beforehand with ModalScene::At and find the prompt through ActivePrompt. An
 * accepted prompt writes its text to the caller's string; a cancelled one leaves the string as it
 * was.
 */
#include "dialogs/PromptDialogs.h"

#include <gtest/gtest.h>

#include "ProgressTestScene.h"
#include "platform/window/VirtualKeys.h"

namespace prompt_dialogs_test {

namespace {

void Key(zwin::SimWindowSystem& s, uint32_t vk, uint32_t modifiers = 0) {
  s.InjectKey(vk, true, modifiers);
  s.InjectKey(vk, false, modifiers);
}

// The centre of a part of the active prompt, in screen pixels.
zwin::Point Centre(zwin::SimWindowSystem& s, const zwin::ScreenRect& part) {
  // Parts are given relative to the window and clicks in screen pixels, so the window's origin is
  // added: with a window at 100, a part from 20 to 60 is clicked at 140.
  zwin::ScreenRect window;
  s.GetRect(ActivePrompt()->Window(), &window);
  return {window.left + (part.left + part.right) / 2, window.top + (part.top + part.bottom) / 2};
}

}  // namespace

TEST(PromptDialogs, TheNamePromptAnswersWhatWasTyped) {
  struct Case {
    const char* name;
    std::function<void(zwin::SimWindowSystem&)> user;
    int result;
    std::u16string value;
  };
  const Case cases[] = {
      // The first text starts selected: typing replaces it.
      {"typed",
       [](auto& s) {
         s.InjectCommit(u"新的 名字");
         Key(s, zwin::kVkReturn);
       },
       kPromptOk, u"新的 名字"},
      {"emptied",
       [](auto& s) {
         // One Backspace removes the whole selected text, and an empty name is still accepted.
         Key(s, zwin::kVkBack);
         Key(s, zwin::kVkReturn);
       },
       kPromptOk, u""},
      {"edited",
       [](auto& s) {
         // End drops the selection and moves behind "old name". Backspace and "Z" give "old namZ",
         // then Home and Delete take the "o", which leaves "ld namZ".
         Key(s, zwin::kVkEnd);
         Key(s, zwin::kVkBack);
         s.InjectCommit(u"Z");
         Key(s, zwin::kVkHome);
         Key(s, zwin::kVkDelete);
         Key(s, zwin::kVkReturn);
       },
       kPromptOk, u"ld namZ"},
      {"ok button",
       [](auto& s) {
         s.InjectCommit(u"x");
         s.InjectClick(Centre(s, ActivePrompt()->OkRect()));
       },
       kPromptOk, u"x"},
      {"escape",
       [](auto& s) {
         s.InjectCommit(u"x");
         Key(s, zwin::kVkEscape);
       },
       kPromptCancel, u"old name"},
      {"cancel button", [](auto& s) { s.InjectClick(Centre(s, ActivePrompt()->CancelRect())); },
       kPromptCancel, u"old name"},
      {"close request", [](auto& s) { s.InjectCloseRequest(ActivePrompt()->Window()); },
       kPromptCancel, u"old name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::ModalScene scene;
    bool disabled = false;
    scene.At(50, [&] {
      // Read before the user's action, because that action closes the prompt and enables the
      // windows again.
      disabled =
          !scene.System().IsEnabled(scene.Main()) && !scene.System().IsEnabled(scene.Satellite());
      c.user(scene.System());
    });
    std::u16string value = u"old name";
    PromptDialogArgs args;
    args.value = &value;
    EXPECT_EQ(ShowNamePrompt(scene.Main(), args), c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(scene.System().IsEnabled(scene.Main()));
    EXPECT_EQ(ActivePrompt(), nullptr);
  }
}

TEST(PromptDialogs, TheNameIsCutAtItsLimitOnACharacterBoundary) {
  ztest::ModalScene scene;
  // One unit of room is left, but the emoji needs two UTF-16 units. Half a pair would be broken
  // text, so the emoji is dropped whole, and "tail" is not used to fill the gap: the result is one
  // unit short of the limit.
  std::u16string typed(kNamePromptMaxChars - 1, u'a');
  typed += u"\U0001F600tail";
  scene.At(50, [&] {
    scene.System().InjectCommit(typed);
    Key(scene.System(), zwin::kVkReturn);
  });
  std::u16string value;
  PromptDialogArgs args;
  args.value = &value;
  EXPECT_EQ(ShowNamePrompt(0, args), kPromptOk);
  EXPECT_EQ(value, std::u16string(kNamePromptMaxChars - 1, u'a'));
}

TEST(PromptDialogs, AHistoryEntryReplacesTheWholeUrl) {
  ztest::ModalScene scene;
  const std::vector<std::u16string> history = {u"http://a.example/1", u"",
                                               u"http://电台.example/流"};
  bool openedWithArrow = false;
  size_t selectedEnd = 0;
  // The three steps are spaced in time so that each one finds the prompt as the one before left
  // it: list open, entry taken, then Return.
  scene.At(
      50, [&] { scene.System().InjectClick(Centre(scene.System(), ActivePrompt()->ArrowRect())); });
  scene.At(100, [&] {
    openedWithArrow = ActivePrompt()->ListOpen();
    // The empty entry is left out: the second row is the third entry.
    scene.System().InjectClick(Centre(scene.System(), ActivePrompt()->HistoryRowRect(1)));
  });
  scene.At(150, [&] {
    // Despite its name this holds the length of the selection. It equals the entry's length, so
    // the chosen URL is selected whole and typing would replace it.
    selectedEnd = ActivePrompt()->SelectionEnd() - ActivePrompt()->SelectionStart();
    Key(scene.System(), zwin::kVkReturn);
  });
  std::u16string value = u"typed before";
  UrlPromptDialogArgs args;
  args.value = &value;
  args.history = &history;
  EXPECT_EQ(ShowUrlPrompt(scene.Main(), args), kPromptOk);
  EXPECT_TRUE(openedWithArrow);
  EXPECT_EQ(value, u"http://电台.example/流");
  EXPECT_EQ(selectedEnd, value.size());
}

TEST(PromptDialogs, AQuitCancelsThePromptAndEndsTheMainLoopAfterwards) {
  ztest::ModalScene scene;
  scene.At(50, [&] { scene.System().Quit(3); });
  std::u16string value = u"keep";
  UrlPromptDialogArgs args;
  args.value = &value;
  EXPECT_EQ(ShowUrlPrompt(scene.Main(), args), kPromptCancel);
  EXPECT_EQ(value, u"keep");
  // The prompt's own loop met the quit first, so the code 3 has to be handed on for the main loop
  // to end.
  EXPECT_EQ(scene.System().Run(), 3);
}

}  // namespace prompt_dialogs_test
