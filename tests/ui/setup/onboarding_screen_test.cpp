/*
 * Drives the onboarding flow as a chain of transitions: updateOnboarding takes a state, the stored
 * values and one intent, and gives back the next state plus the preference writes to make. Each
 * test feeds the state of one step into the next, and viewOnboarding derives what is displayed
 * from that state and the stored values. The writes are only compared here, not applied, so a test
 * that needs a stored language or role setting passes it in by hand. The usual order is settle or
 * tap a card, confirm it, enter a nickname, optionally show the avatar stage, then complete; steps
 * taken too early are refused.
 */
#include "ui/setup/onboarding_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::ui::setup {
namespace {

using platform::PrefValue;
using settings::Language;

// Voice expected for every female card in the cases below; the male cards expect the one after it.
constexpr std::string_view kAudrey = "eVItLK1UvXctxuaRV2Oq";
constexpr std::string_view kCarter = "pSfivq1mIHnYTVwluxnz";

// For steps that must succeed. A refusal is recorded as a test failure with its description, and a
// default transition is returned, so the test carries on without reading the value of a failed
// result. The state is taken by value, which leaves the caller's copy usable for a second step
// from the same point. Steps expected to be refused call updateOnboarding directly.
OnboardingTransition run(OnboardingState state, const OnboardingValues& values, const OnboardingIntent& intent) {
  auto next = updateOnboarding(std::move(state), values, intent);
  EXPECT_TRUE(next.ok()) << (next.ok() ? "" : next.error().description);
  return next.ok() ? std::move(next).value() : OnboardingTransition{};
}

// The complete list of writes for a selection, so comparing against it also proves that nothing
// besides the voice was written.
PreferenceWrites voiceWrite(std::string_view voice) { return {{"voiceID", PrefValue(std::string(voice))}}; }

TEST(OnboardingScreen, SettledIndexIsClampedAndSelectsThatCardWithItsGendersFirstVoice) {
  struct Case {
    std::ptrdiff_t reported;
    std::ptrdiff_t front;
    std::string name;
    std::string_view voice;
  };
  // With nine cards the valid positions are 0 to 8: -3 settles on 0 and 42 on 8. Settling on card
  // 0 writes a voice even though a fresh state already has that character chosen.
  const Case cases[] = {{-3, 0, "Velmora", kAudrey}, {1, 1, "Santiago", kCarter}, {4, 4, "Emma", kAudrey},
                        {8, 8, "Sage", kAudrey},     {42, 8, "Sage", kAudrey}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    const OnboardingTransition next = run({}, {}, onboarding::IndexSettled{c.reported});
    EXPECT_EQ(next.state.currentIndex, c.front);
    EXPECT_EQ(next.state.choice.characterName, c.name);
    EXPECT_EQ(next.writes, voiceWrite(c.voice));
  }
}

// The card in front is the one chosen, whichever way it got there: a tap
// on a card peeking beside the front one brings it to the front, and
// "Confirm" then completes with that card, never with another.
TEST(OnboardingScreen, ATappedCardComesToTheFrontAndConfirmTakesTheFrontCard) {
  struct Case {
    std::ptrdiff_t settled;  // front card before the tap
    std::ptrdiff_t tapped;
    std::string name;
    std::string_view voice;
  };
  // Tapping card 4 while it is in front still expects a voice write, so a tap counts as a
  // selection even when the position does not change.
  const Case cases[] = {
      {2, 3, "William", kCarter},   // the neighbour on the right
      {2, 1, "Santiago", kCarter},  // the neighbour on the left
      {0, 2, "Yuna", kAudrey},      // two cards away
      {4, 4, "Emma", kAudrey},      // the front card itself
      {8, 7, "Alex", kCarter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.settled) + " then tap " + std::to_string(c.tapped));
    OnboardingState state = run({}, {}, onboarding::IndexSettled{c.settled}).state;
    const OnboardingTransition tapped = run(state, {}, onboarding::TapCard{c.tapped});
    EXPECT_EQ(tapped.state.currentIndex, c.tapped);
    EXPECT_EQ(tapped.state.choice.characterName, c.name);
    EXPECT_EQ(tapped.writes, voiceWrite(c.voice));
    // Looks the name up through the view's card list, which ties the order of the displayed cards
    // to the index kept in the state; a reordering on one side alone would fail here.
    EXPECT_EQ(viewOnboarding(tapped.state, {}).cards[static_cast<std::size_t>(tapped.state.currentIndex)].name, c.name)
        << "the card shown in front is the chosen one";

    state = run(tapped.state, {}, onboarding::ConfirmCharacter{}).state;
    state = run(state, {}, onboarding::NameEdited{"Sam"}).state;
    const OnboardingTransition done = run(state, {}, onboarding::Complete{});
    // Must stop the test when the list is empty, because front() on an empty container is
    // undefined.
    ASSERT_FALSE(done.writes.empty());
    EXPECT_EQ(done.writes.front(), (PreferenceWrite{"agentName", PrefValue(c.name)}));
  }
  const OnboardingState state = run({}, {}, onboarding::IndexSettled{2}).state;
  // A tap outside the cards is refused, whereas a settled index is clamped. Position 9 is the
  // first one past the last card.
  EXPECT_FALSE(updateOnboarding(state, {}, onboarding::TapCard{9}).ok());
  EXPECT_FALSE(updateOnboarding(state, {}, onboarding::TapCard{-1}).ok());
}

// Back keeps the cards as they were; "Confirm" again opens "User
// Information" afresh for the card now in front: no nickname, stage one,
// no alert. The stored language and role setting stay stored.
TEST(OnboardingScreen, BackThenConfirmOpensUserInformationAfresh) {
  OnboardingState state = run({}, {}, onboarding::IndexSettled{4}).state;
  state = run(state, {}, onboarding::ConfirmCharacter{}).state;
  state = run(state, {}, onboarding::NameEdited{"Sam"}).state;
  state = run(state, {}, onboarding::ShowAvatar{}).state;
  // One character over the limit of 1000, used only to raise the alert, so that there is something
  // for the second confirmation to clear.
  state = run(state, {}, onboarding::RoleSettingEdited{std::string(1001, 'r')}).state;
  ASSERT_TRUE(state.showAlert);

  state = run(state, {}, onboarding::Back{}).state;
  EXPECT_EQ(state.stage, OnboardingStage::chooseCharacter);
  EXPECT_EQ(state.currentIndex, 4) << "the cards keep their state";
  // Moves on from Emma to the next card, so the choice checked below must be Harry and cannot be
  // left over from the first confirmation.
  state = run(state, {}, onboarding::IndexSettled{5}).state;
  state = run(state, {}, onboarding::ConfirmCharacter{}).state;

  EXPECT_EQ(state.stage, OnboardingStage::userInformation);
  EXPECT_EQ(state.userName, "");
  EXPECT_FALSE(state.shouldShowAvatar);
  EXPECT_FALSE(state.showAlert);
  EXPECT_EQ(state.alertMessage, "");
  EXPECT_EQ(state.choice.characterName, "Harry");
  // The view takes the language and role setting from these values, not from the state. That is
  // why they show up after the reset, while the nickname, which lives in the state, is gone.
  const OnboardingValues stored{.storedLanguage = Language::German, .userSetting = "A friend"};
  const OnboardingView view = viewOnboarding(state, stored);
  EXPECT_TRUE(view.nameReminder);
  EXPECT_FALSE(view.completeEnabled);
  EXPECT_EQ(view.language, Language::German);
  EXPECT_EQ(view.userSetting, "A friend");
  EXPECT_EQ(view.completeLabel, "Confirm");
}

// A nickname of only white space, of any kind, names nobody: no checkmark,
// the reminder, a disabled button, and the checkmark and completion refused
// with the reason. Any other nickname is stored untrimmed.
TEST(OnboardingScreen, ABlankNicknameIsRefusedAndAnyOtherIsKeptAsTyped) {
  const std::string blank = "Your nickname cannot be empty or only white space.";
  struct Case {
    std::string typed;
    std::string refusal;  // empty: accepted
  };
  // The escapes are white space outside ASCII, such as the ideographic space U+3000 and the
  // no-break space U+00A0, so a check limited to ASCII blanks would accept them. The last row
  // starts with U+3000 but has other characters after it, and is kept with that leading space.
  const Case cases[] = {
      {"", "Enter your nickname first"},
      {"  ", blank},
      {"\u3000", blank},
      {"\t\u00A0\u2028", blank},
      {"\u2003\u205F\u1680", blank},
      {" Sam ", ""},
      {"\u3000\u5C0F\u660E", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.typed + "]");
    OnboardingState state = run({}, {}, onboarding::ConfirmCharacter{}).state;
    state = run(state, {}, onboarding::NameEdited{c.typed}).state;
    const OnboardingView view = viewOnboarding(state, {});
    const bool accepted = c.refusal.empty();
    EXPECT_EQ(view.checkmark, accepted);
    EXPECT_EQ(view.completeEnabled, accepted);
    EXPECT_EQ(view.nameReminder, !accepted);
    // Both intents start from the same state, since the results are not fed back. Moving to the
    // avatar stage and completing must therefore apply the same nickname rule with the same
    // message.
    for (const OnboardingIntent& intent : {OnboardingIntent(onboarding::ShowAvatar{}), OnboardingIntent(onboarding::Complete{})}) {
      auto next = updateOnboarding(state, {}, intent);
      // Stops on a mismatch, so error() below is read only from a result that really failed.
      ASSERT_EQ(next.ok(), accepted);
      if (!accepted) {
        EXPECT_EQ(next.error().description, c.refusal);
      }
    }
    if (accepted) {
      const OnboardingTransition done = run(state, {}, onboarding::Complete{});
      // The nickname is the fourth write, at index 3, so at least four must exist before it is
      // read.
      ASSERT_GE(done.writes.size(), 4u);
      EXPECT_EQ(done.writes[3], (PreferenceWrite{"userName", PrefValue(c.typed)}));
    }
  }
}

TEST(OnboardingScreen, SwipingToEmmaAndConfirmingWritesHerProfileInOrder) {
  OnboardingState state = run({}, {}, onboarding::IndexSettled{4}).state;
  state = run(state, {}, onboarding::ConfirmCharacter{}).state;
  EXPECT_EQ(state.stage, OnboardingStage::userInformation);
  EXPECT_FALSE(updateOnboarding(state, {}, onboarding::Complete{}).ok()) << "no nickname yet";
  state = run(state, {}, onboarding::NameEdited{"Sam"}).state;

  // The mode and language are taken from the stored values at completion and come back as the text
  // "chat" and "German" among the writes.
  const OnboardingTransition done =
      run(state, {.storedLanguage = Language::German, .userSetting = "", .mode = settings::Mode::chat},
          onboarding::Complete{});
  EXPECT_TRUE(done.completed);
  // The loop below indexes an array of eight keys by the number of writes, so a ninth write would
  // read past its end without this stop.
  ASSERT_EQ(done.writes.size(), 8u);
  const std::string_view order[] = {"agentName", "agentGender", "traits", "userName",
                                    "agentSetting", "language", "mode", "showMessengerView"};
  for (std::size_t i = 0; i < done.writes.size(); ++i) EXPECT_EQ(done.writes[i].key, order[i]);
  EXPECT_EQ(done.writes[0].value, PrefValue(std::string("Emma")));
  EXPECT_EQ(done.writes[1].value, PrefValue(std::string("female")));
  EXPECT_EQ(done.writes[3].value, PrefValue(std::string("Sam")));
  EXPECT_EQ(done.writes[5].value, PrefValue(std::string("German")));
  EXPECT_EQ(done.writes[6].value, PrefValue(std::string("chat"))) << "the mode the conversation opens in";
  EXPECT_EQ(done.writes[7].value, PrefValue(true));
}

TEST(OnboardingScreen, ConfirmingTheFirstCardUntouchedKeepsTheStoredVoice) {
  OnboardingState state = run({}, {}, onboarding::ConfirmCharacter{}).state;
  EXPECT_EQ(state.choice, initialCharacterChoice());
  state = run(state, {}, onboarding::NameEdited{"Jo"}).state;
  const OnboardingTransition done = run(state, {}, onboarding::Complete{});
  // Completion must leave voiceID out. The voice is written when a card is settled on or tapped,
  // and neither happened here, so a voice stored earlier is not replaced.
  for (const PreferenceWrite& write : done.writes) EXPECT_NE(write.key, "voiceID");
  EXPECT_EQ(done.writes.front().value, PrefValue(std::string("Velmora")));
}

TEST(OnboardingScreen, TheBrowsersLanguagePreselectsUnlessALanguageIsStored) {
  struct Case {
    std::string tag;
    Language expected;
  };
  // The tag is reduced to its language part without regard to case, and both "-" and "_" end that
  // part: "DE_at" becomes German. "fil" shows that codes may have three letters, so cutting to two
  // would break it. Unknown tags fall back to English.
  const Case cases[] = {{"pt-BR", Language::Portuguese}, {"zh-Hant-TW", Language::Chinese},
                        {"fil", Language::Filipino},     {"DE_at", Language::German},
                        {"xx", Language::English},       {"", Language::English}};
  for (const Case& c : cases) {
    const OnboardingState state = run({}, {}, onboarding::SetDeviceLanguage{c.tag}).state;
    EXPECT_EQ(viewOnboarding(state, {}).language, c.expected) << c.tag;
    EXPECT_EQ(viewOnboarding(state, {.storedLanguage = Language::Thai, .userSetting = ""}).language, Language::Thai) << "stored wins";
  }
  OnboardingState info = run({}, {}, onboarding::ConfirmCharacter{}).state;
  // Picking a language yields its write at once, without waiting for completion. The stored text
  // is the enumerator's spelling, with no space.
  EXPECT_EQ(run(info, {}, onboarding::SetLanguage{Language::ClassicArabic}).writes,
            (PreferenceWrites{{"language", PrefValue(std::string("ClassicArabic"))}}));
}

TEST(OnboardingScreen, NicknameStagesAndTheCompletionButton) {
  OnboardingState state = run({}, {}, onboarding::ConfirmCharacter{}).state;
  OnboardingView view = viewOnboarding(state, {});
  EXPECT_TRUE(view.nameReminder);
  EXPECT_FALSE(view.checkmark);
  EXPECT_FALSE(view.completeEnabled);
  EXPECT_EQ(view.completeLabel, "Confirm");
  EXPECT_FALSE(updateOnboarding(state, {}, onboarding::ShowAvatar{}).ok());
  // The role setting can be edited only after ShowAvatar has succeeded, and that in turn needs a
  // nickname.
  EXPECT_FALSE(updateOnboarding(state, {}, onboarding::RoleSettingEdited{"x"}).ok()) << "stage one";

  state = run(state, {}, onboarding::NameEdited{"Sam"}).state;
  view = viewOnboarding(state, {});
  EXPECT_FALSE(view.nameReminder);
  EXPECT_TRUE(view.checkmark);
  EXPECT_EQ(view.completeLabel, "Confirm") << "stage one always reads Confirm";

  state = run(state, {}, onboarding::ShowAvatar{}).state;
  // In stage two the label depends on the stored role setting: without one it reads "Skip", and
  // with "A friend" it reads "Confirm".
  EXPECT_EQ(viewOnboarding(state, {}).completeLabel, "Skip");
  EXPECT_TRUE(viewOnboarding(state, {}).roleSettingHint);
  EXPECT_EQ(viewOnboarding(state, {.storedLanguage = std::nullopt, .userSetting = "A friend"}).completeLabel, "Confirm");

  // Clearing the nickname is accepted as an edit in stage two. It neither brings back the reminder
  // nor resets shouldShowAvatar; within these tests stage one returns only through Back and a new
  // confirmation.
  state = run(state, {}, onboarding::NameEdited{""}).state;
  EXPECT_FALSE(viewOnboarding(state, {}).nameReminder) << "stage two has no reminder";
  EXPECT_TRUE(state.shouldShowAvatar) << "nothing goes back to stage one";
}

TEST(OnboardingScreen, RoleSettingOverTheLimitIsCutAndAlerted) {
  OnboardingState state = run({}, {}, onboarding::ConfirmCharacter{}).state;
  state = run(state, {}, onboarding::NameEdited{"Sam"}).state;
  state = run(state, {}, onboarding::ShowAvatar{}).state;
  const OnboardingTransition cut = run(state, {}, onboarding::RoleSettingEdited{std::string(1001, 'r')});
  EXPECT_TRUE(cut.state.showAlert);
  EXPECT_EQ(cut.state.alertMessage, "Character Setting should be less than 200 words");
  // The shortened text is still written along with the alert: 1001 characters come in and the
  // first 1000 are stored.
  EXPECT_EQ(cut.writes, (PreferenceWrites{{"userSetting", PrefValue(std::string(1000, 'r'))}}));
  EXPECT_FALSE(run(cut.state, {}, onboarding::DismissAlert{}).state.showAlert);
}

TEST(OnboardingScreen, CardsFollowTheCarouselOrder) {
  // Positions in this list are the indices that IndexSettled and TapCard carry, so changing the
  // order changes which character an index selects, for example 4 for Emma.
  const OnboardingView view = viewOnboarding({}, {});
  ASSERT_EQ(view.cards.size(), 9u);
  const std::string_view names[] = {"Velmora", "Santiago", "Yuna", "William", "Emma",
                                    "Harry",   "Arielle",  "Alex", "Sage"};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(view.cards[i].name, names[i]);
  EXPECT_EQ(view.cards[7].traits, "Pessimistic, liberal, romantic");
}

}  // namespace
}  // namespace velmora::ui::setup
