#include "respond/fact_questions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/parser.h"
#include "answering.h"

namespace tavik {
namespace {

using testing::kLearn;
using testing::kPlain;
using testing::QueueDraws;

constexpr int L = kLearn;

class FactQuestionsTest : public testing::AnsweringTest {
 protected:
  testing::Outcome AnswerWith(std::vector<int> draws, std::string_view line) {
    draws.push_back(kPlain);
    QueueDraws(world_.random, draws);
    auto outcome = Answer(line);
    EXPECT_EQ(world_.random.Remaining(), 0u) << line;
    return outcome;
  }
};

TEST_F(FactQuestionsTest, RetellFact) {
  struct Case {
    const char* teller;
    const char* fact;
    const char* reflected;
  };
  const Case cases[] = {
      {"Bob", "you like my cat", "Me like Bob's cat"},
      {"Bob", "give me your hat", "Give Bob my hat"},
      {"you", "my cat", "Your cat"},
      {"You", "MY cat loves YOU", "Your cat loves me"},
      {"Bob", " my cat", " Bob's cat"},  // an empty first word stays empty
      {"Abcdefghijklmnopqrst", "my cat", "Abcdefghijklmnopqrst cat"},  // cut to 20
      {"Bob", "a poodle ", "A poodle "},  // the empty last word keeps its blank
  };
  for (const Case& c : cases) {
    ParsedSentence sentence;
    sentence.line = c.fact;
    ParseSentence(state_, sentence);
    state_.teller = c.teller;
    EXPECT_EQ(RetellFact(state_, sentence), c.reflected) << c.fact;
  }
}

TEST_F(FactQuestionsTest, RetellFactChangesTheWordsInTheSentence) {
  ParsedSentence& sentence = state_.current_sentence;
  sentence.line = "you like my cat";
  ParseSentence(state_, sentence);
  state_.teller = "Bob";
  RetellFact(state_, sentence);
  EXPECT_EQ(sentence.words[1], "Me");
  EXPECT_EQ(sentence.words[3], "Bob's");
}

TEST_F(FactQuestionsTest, QuestionsWithoutStoredFacts) {
  struct Case {
    const char* line;
    std::vector<int> draws;
    int rule;
    const char* text;
  };
  const Case cases[] = {
      // after an article the weather is a noun, so the definition question answers
      {"how is the weather", {L, 1}, 8, "Beats me..."},
      {"what is love", {L, 0}, 8, "I don't know the answer to that question..."},
      {"what are cats", {L, 2}, 8, "Maybe you should tell me the answer..."},
      // a yes/no question with no split point, and one with no fact
      {"is it", {L, 0}, 9, "Never, never, never!"},
      {"are you happy", {L, 1}, 9, "Not as far as I know!"},
      {"is it", {L, 2}, 9, "Not no way... not no how!!"},
      {"is it", {L, 3}, 9, "I could sit here all day and ponder THAT question!"},
      {"is it", {L, 4}, 9, "It's possible, but not likely."},
      {"is it", {L, 5}, 9, "Hmm... what do you think?"},
  };
  for (const Case& c : cases) {
    const auto outcome = AnswerWith(c.draws, c.line);
    EXPECT_EQ(outcome.rule, c.rule) << c.line;
    EXPECT_EQ(outcome.text, c.text) << c.line;
  }
}

// Facts as the three fact files hold them: subject, predicate, teller.
struct Fact {
  std::string subject, predicate, teller;
};

class StoredFactsTest : public FactQuestionsTest {
 protected:
  void Store(const std::vector<Fact>& facts) {
    std::vector<std::string> is1, is2, is3;
    for (const Fact& f : facts) {
      is1.push_back(f.subject);
      is2.push_back(f.predicate);
      is3.push_back(f.teller);
    }
    world_.Write("is1.TVK", testing::CrLf(is1));
    world_.Write("is2.TVK", testing::CrLf(is2));
    world_.Write("is3.TVK", testing::CrLf(is3));
  }
};

TEST_F(StoredFactsTest, ADefinitionIsRetoldWithALeadIn) {
  Store({{"my dog ", "a poodle ", "Bob"},
         {"his pet ", "my cat ", "Bob"},
         {"her pet ", "my cat ", "ann"}});
  struct Case {
    const char* line;
    int lead_in;
    const char* text;
  };
  const Case cases[] = {
      {"what is my dog", 0, "A poodle "},
      {"what is my dog", 1, "According to Bob, my dog is A poodle "},
      {"What is MY DOG", 1, "According to Bob, MY DOG is A poodle "},
      {"what is my dog", 2, "I believe the answer to that question is: A poodle "},
      // retold for the teller: someone else's "my" is theirs, the user's own is "your"
      {"what is his pet", 0, "Bob's cat "},
      {"what is her pet", 1, "According to you, her pet is Your cat "},
  };
  for (const Case& c : cases) {
    // The learning call, the fact's number (one fact each), the lead-in.
    const auto outcome = AnswerWith({L, 0, c.lead_in}, c.line);
    EXPECT_EQ(outcome.rule, 8) << c.line;
    EXPECT_EQ(outcome.text, c.text) << c.line;
  }
}

TEST_F(StoredFactsTest, TheSentenceNowHoldsTheFactAndTheScanGoesOnOverItsWords) {
  // Asked "what is my riddle" (four words), the fact "so what is love" is
  // parsed into the sentence; at position 2 of the fact the rule fires again,
  // on the subject "love" and the empty word after it, and that answer stands.
  Store({{"my riddle ", "so what is love ", "Bob"}});
  const auto outcome = AnswerWith({L, 0, 0, L, 2}, "what is my riddle");
  EXPECT_EQ(outcome.text, "Maybe you should tell me the answer...");
  const ParsedSentence& sentence = state_.current_sentence;
  EXPECT_EQ(sentence.line, "So what is love ");
  EXPECT_EQ(sentence.count, 5);
  EXPECT_EQ(sentence.words[1], "So");
}

TEST_F(StoredFactsTest, TheScanStopsAtTheOldBound) {
  // "what is it" has three words; the question in the fact starts at its
  // fourth word, which the scan never reaches.
  Store({{"it ", "one two three what is love ", "Bob"}});
  const auto outcome = AnswerWith({L, 0, 0}, "what is it");
  EXPECT_EQ(outcome.text, "One two three what is love ");
}

TEST_F(StoredFactsTest, FixedKeysAnswerUnchangedWithoutALeadIn) {
  Store({{"my name ", "Rex ", "Bob"}});
  // "my name" has a stored fact, so its number is drawn; the others have none.
  EXPECT_EQ(AnswerWith({L, 0}, "what is my name").text, "Your name is Ann, silly!");
  EXPECT_EQ(AnswerWith({L}, "what is your name").text, "I told you, my name is Tavik!");
  EXPECT_EQ(AnswerWith({L}, "what is today").text, "I believe that today is Tuesday.");
  EXPECT_EQ(AnswerWith({L}, "what is your best friend").text, "Ann, you are my best friend.");
}

TEST_F(StoredFactsTest, NothingAfterTheVerbFindsNoFact) {
  // The empty subject matches the empty line that an empty fact file reads
  // as, once in each file: two associations, both empty.
  world_.Write("is1.TVK", "");
  world_.Write("is2.TVK", "");
  world_.Write("is3.TVK", "");
  const auto outcome = AnswerWith({L, 1, 1}, "what is");
  EXPECT_EQ(outcome.rule, 8);
  EXPECT_EQ(outcome.text, "Beats me...");
  EXPECT_EQ(world_.random.Ranges()[1], 2);
}

TEST_F(StoredFactsTest, YesNoQuestionsTryEverySplitBothWays) {
  struct Case {
    const char* name;
    std::vector<Fact> facts;
    const char* line;
    bool yes;
  };
  const Case cases[] = {
      {"as stated", {{"a dog ", "an animal ", "Bob"}}, "is a dog an animal", true},
      {"stated the other way", {{"an animal ", "a dog ", "Bob"}}, "is a dog an animal", true},
      {"a fact about the first part holds the second",
       {{"dog ", "an animal for sure ", "Bob"}},
       "is dog animal",
       true},
      {"a fact about the second part holds the first",
       {{"animal ", "a big dog ", "Bob"}},
       "is dog animal",
       true},
      {"no such fact", {{"a dog ", "an animal ", "Bob"}}, "is a cat an animal", false},
      // only the first 20 characters of each text take part
      {"within 20 characters",
       {{"x ", "the quick brown fox jumps ", "Bob"}},
       "is x quick brown",
       true},
      {"beyond 20 characters",
       {{"x ", "the quick brown fox jumps ", "Bob"}},
       "is x fox jumps",
       false},
      {"a long question cut to 20",
       {{"x ", "the quick brown fox jumps ", "Bob"}},
       "is x the quick brown fox flies",
       true},
  };
  for (const Case& c : cases) {
    Store(c.facts);
    const auto outcome = AnswerWith({L, 3}, c.line);
    EXPECT_EQ(outcome.rule, 9) << c.name;
    EXPECT_EQ(outcome.text, c.yes ? "As sure as the nose on my face."
                                  : "I could sit here all day and ponder THAT question!")
        << c.name;
  }
}

}  // namespace
}  // namespace tavik
