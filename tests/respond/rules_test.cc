// Which rule answers a line, and with which text for scripted draws.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answering.h"
#include "respond/echo_rules.h"

namespace tavik {
namespace {

using testing::kLearn;
using testing::kPlain;
using testing::QueueDraws;

// Shortens the tables: {L, 0} reads as one learning draw followed by 0 for the choice of reply.
constexpr int L = kLearn;

// One typed line and what must come of it. Draws and text belong together, since the draw after L
// picks the reply: "bob" with {L, 2} must give "bob annoys me...", and with {L, 3} "Are you in
// love with bob?".
struct Case {
  const char* line;
  std::vector<int> draws;  // the rule's draws in order; L for each learning call
  int rule;
  std::string text;
};

// The user's name and the time in the replies come from the base fixture, so changing them there
// breaks the texts expected here. Googletest builds a new fixture for each test, but the cases of
// one table share theirs, so a later line is answered after the earlier ones have had their
// effect.
class RulesTest : public testing::AnsweringTest {
 protected:
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::vector<int> draws = c.draws;
      // One more draw is used after the rule's own. Adding it here keeps it out of the tables: {L,
      // 0} is queued as {L, 0, kPlain}.
      draws.push_back(kPlain);
      QueueDraws(world_.random, draws);
      const auto outcome = Answer(c.line);
      EXPECT_EQ(outcome.rule, c.rule) << c.line;
      EXPECT_EQ(outcome.text, c.text) << c.line;
      // Draws left over mean that the rule drew less often than the case says, even if the text
      // happens to match. This ASSERT leaves Check at the first such line, while a wrong rule or
      // text above lets the loop go on. It does not end the calling test, whose later checks still
      // run.
      ASSERT_EQ(world_.random.Remaining(), 0u) << c.line;
    }
  }
};

// Part of the expected text, compared like any other byte. Within one rule it can depend on the
// reply: rule 14 has it for draws 0 and 1 but not for 2 and 3.
const std::string M = "\x0e";  // kMarkChar

// There is no L here because a greeting makes no learning call, so the first draw already picks
// the reply. Capitals and punctuation around the greeting do not matter.
TEST_F(RulesTest, Greetings) {
  Check({
      {"hello", {0}, 3, "Hi there!"},
      {"Hi, Tavik!", {1}, 3, "Hey, how's it going?"},
  });
}

TEST_F(RulesTest, EchoedStatements) {
  Check({
      // 10: about someone; intensifiers skipped, pronouns lower-cased
      {"he is very smart", {L, 0}, 10, "Yes, he is smart."},
      {"HE is nice", {L, 1}, 10, "If you think he is nice, that's your problem."},
      {"She is nice", {L, 2}, 10, "When I think of the word \"nice\", I think of her."},
      {"They are nice", {L, 2}, 10, "When I think of the word \"nice\", I think of they."},
      {"he is very very", {L, 0}, 10, "Yes, he is ."},
      {"Bob is nice", {L, 2}, 10, "When I think of the word \"nice\", I think of Bob."},
      // 11: a known name; an article after the verb keeps rule 10 out
      {"Bob is a builder", {L, 0}, 11, "Bob is my best friend!"},
      {"I saw bob", {L, 1}, 11, "Do you know bob?"},
      {"bob", {L, 2}, 11, "bob annoys me..."},
      {"bob", {L, 3}, 11, "Are you in love with bob?"},
      {"bob", {L, 4}, 11, "Have you talked to bob lately?"},
      // 14: something is something
      {"the sky is blue", {L, 1}, 14, M + "I agree... blue, blue, blue!!"},
      {"the sky is very blue", {L, 0}, 14, M + "\"blue\" has nothing to do with sky!"},
      {"the sky is really", {L, 0}, 14, M + "\"\" has nothing to do with sky!"},
      {"my dog is big", {L, 2}, 14, "I guess you could say that..."},
      {"my dog is big", {L, 3}, 14, "Thanks for stating the obvious!"},
      // 16: about Tavik
      {"you are silly", {L, 0}, 16, "Maybe you're really silly..."},
      {"you are a silly one",
       {L, 1},
       16,
       "Would you still be my best friend if I was a silly one?"},
      {"you're an idiot", {L, 2}, 16, "Sometimes a guy just has to be an idiot!"},
      {"you are silly", {L, 3}, 16, "Does it disturb you that I'm silly?"},
      {"you are silly", {L, 4}, 16, "Well, I give the people what they want!"},
      // 17: about the user
      {"I am happy", {L, 0}, 17, "I'm happy, too!"},
      {"I'm very tired", {L, 1}, 17, "I never thought I'd meet someone who was tired!"},
      {"I am very", {L, 0}, 17, "I'm very, too!"},
      {"I am very", {L, 3}, 17, "You WISH you were very!"},
      {"I am", {L, 0}, 17, "So am I!"},
      {"I am", {L, 1}, 17, "I don't agree with that..."},
      {"I am", {L, 3}, 17, "Sure, sure, sure..."},
      {"yes I am happy", {L, 2}, 17, "Thanks for telling me..."},
      // 18: nouns, with the article of the noun
      {"I ate an apple", {L, 1}, 18, "Tell me about an apple."},
      {"I have a dog", {L, 2}, 18, "I think I used to have a dog."},
      {"the Egg", {L, 2}, 18, "I think I used to have an Egg."},
      {"the hour", {L, 1}, 18, "Tell me about a hour."},
      {"the unicorn", {L, 1}, 18, "Tell me about an unicorn."},
      {"the banana", {L, 1}, 18, "Tell me about a banana."},
      {"the Yellow", {L, 2}, 18, "I think I used to have a Yellow."},
      {"the unicorn", {L, 0}, 18, "Can I have your unicorn?"},
      {"a cat and a dog", {L, 0, L, 1}, 18, "Tell me about a dog."},
      {"I like the music", {L, 1}, 18, "Tell me about a music."},
  });
}

// Most cases here turn on which rule gets the line first, so moving a rule or widening its match
// shows up as a wrong number. In rule 13, draw 0 inserts whatever follows "you": "marry me" gives
// "Only if you marry me first!", and nothing gives "Only if you first!".
TEST_F(RulesTest, Reactions) {
  Check({
      // 12: do you ..., not after a question word
      {"do you like cheese", {L, 0}, 12, "Yes, of course I do."},
      {"do you", {L, 1}, 12, "No, I don't."},
      {"so do you", {L, 2}, 12, "I sure do!"},
      {"do you", {L, 3}, 12, "Me?  Never!"},
      {"do you", {L, 4}, 12, "I think the real question is, do you?"},
      {"why do you cry", {L, 4}, 22, "I wish I knew!"},
      // 13: will or would you ...
      {"will you marry me", {L, 0}, 13, "Only if you marry me first!"},
      {"would you", {L, 0}, 13, "Only if you first!"},
      {"WOULD you dance", {L, 1}, 13, "No, I never will!"},
      {"will you", {L, 2}, 13, "Not for a million dollars!"},
      {"will you", {L, 3}, 13, "Maybe, if you persuade me enough..."},
      {"how will you", {L, 1}, 22, "Not too sure about that one..."},
      // 15: insults, and the word stupid whatever its tag (here ADJECTIVEX)
      {"you idiot", {L, 0}, 15, "You take that back!"},
      {"Moron!", {L, 1}, 15, "That's not true."},
      {"StUpId", {L, 2}, 15, "So are you!"},
      {"you geek", {L, 3}, 15, "That wasn't nice at all..."},
      {"geek", {L, 4}, 15, "Yes, but the same could be said about you."},
      {"geek", {L, 5}, 15, "Look who's talking!"},
      // rule 15 comes before rule 16, so it answers "you are stupid"
      {"you are stupid", {L, 2}, 15, "So are you!"},
      // after an article the insult is a noun
      {"you are an idiot", {L, 0}, 16, "Maybe you're really an idiot..."},
      // 19: yes words
      {"yes", {L, 0}, 19, "How can you be so sure of that?"},
      {"yeah", {L, 1}, 19, "Hooray for you"},
      {"sure", {L, 2}, 19, "Great!!"},
      {"yea", {L, 3}, 19, "Well la-dee-da!"},
      // 20: no words
      {"no", {L, 0}, 20, "Why must you be so negative, Ann?"},
      {"nope", {L, 1}, 20, "Let's look on the positive side of things..."},
      {"no", {L, 2}, 20, "Think positively!!"},
      {"no", {L, 3}, 20, "There's always a possibility."},
      // 21: the word I
      {"I think so", {L, 0}, 21, "I'm sure of that..."},
      {"I think so", {L, 1}, 21, "Really?"},
      {"I think so", {L, 2}, 21, "That's odd..."},
      {"I think so", {L, 3}, 21, "You sure like to talk about yourself, Ann!"},
      // 22: other questions
      {"why", {L, 0}, 22, "I think that's a question you should be asking yourself..."},
      {"how come", {L, 1}, 22, "Not too sure about that one..."},
      {"who knows", {L, 2}, 22, "Don't ask me..."},
      {"what now", {L, 3}, 22, "I'm not sure... let's discuss it."},
  });
}

// Rules 1 and 6 take no learning draw, while 4 and 5 do, which is why only some cases carry L.
// "what time is it" begins with a question word and must still reach rule 6, not 22.
TEST_F(RulesTest, SmallTalk) {
  // The clock reads 14:05 on a Tuesday.
  Check({
      // 1: bye anywhere
      {"bye", {0}, 1, "Bye!"},
      {"ok bye then", {1}, 1, "See you later!"},
      {"Bye!", {2}, 1, "Talk to you later, Ann!!"},
      {"bye", {3}, 1, "Have a great Tuesday!"},
      // 4: weather
      {"nice weather", {L, 0}, 4, "It is great here.  How about where you are?"},
      {"weather", {L, 1}, 4, "I HATE it... too cold!"},
      {"weather", {L, 2}, 4, "I HATE it... too hot!"},
      // after an article the weather is a noun
      {"the weather", {L, 0}, 18, "Can I have your weather?"},
      // 5: music
      {"I like music", {L, 0}, 5, "I love music.  What's your favorite type?  Mine is classical."},
      {"music", {L, 1}, 5, "Music is good by me.  I like Metallica, how about you?"},
      {"music", {L, 2}, 5, "Music just isn't for me, sorry..."},
      // 6: the clock, before the question rules
      {"what time is it", {0}, 6, M + "Let's see... it is 14:05."},
      {"clock", {1}, 6, M + "Well, it's 14:05."},
      {"clock", {2}, 6, M + "Looks like 14:05."},
      {"clock", {3}, 6, M + "It's just about 14:05... do you have somewhere to be?"},
  });
  // The table ends with clock questions, so this looks at the directory right after rule 6 has
  // run.
  EXPECT_FALSE(FileExists(state_.data, "temp")) << "the clock's scratch file is removed";
}

// Each line opens with a question word, yet rule 7 must take it before rule 22 can. Like the
// clock, it answers without learning.
TEST_F(RulesTest, QuestionsAboutTavik) {
  Check({
      {"who are you", {0}, 7, M + "I'm Tavik, and I'm okay!"},
      {"what is yourself", {1}, 7, M + "Let's just talk about you."},
      {"how are you", {2}, 7, M + "Don't get me started talking about myself!"},
  });
}

// Calls Answer directly because the subject is the stored sentence, not the reply. Rule 10 changes
// the word in place, so code that reads the words afterwards sees "she", while as_typed keeps the
// user's capitals. The first word is at index 1.
TEST_F(RulesTest, ThePronounIsLowerCasedInTheSentenceItself) {
  QueueDraws(world_.random, {L, 0, kPlain});
  Answer("SHE is nice");
  EXPECT_EQ(state_.current_sentence.words[1], "she");
  EXPECT_EQ(state_.current_sentence.as_typed, "SHE is nice");
}

// Supplies the "her" in rule 10's third reply. The match ignores case but needs the whole word, so
// "hero" stays whole. Other words come back with their capitals, which means the "they" in that
// reply was lower-cased outside this function.
TEST(ObjectPronoun, OnlyHeAndShe) {
  EXPECT_EQ(ObjectPronoun("He"), "him");
  EXPECT_EQ(ObjectPronoun("sHE"), "her");
  EXPECT_EQ(ObjectPronoun("it"), "it");
  EXPECT_EQ(ObjectPronoun("They"), "They");
  EXPECT_EQ(ObjectPronoun("hero"), "hero");
}

}  // namespace
}  // namespace tavik
