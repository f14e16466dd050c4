/*
 * Runs whole conversations through RunProgram with scripted input and draws, then compares the
 * data files left behind with what one typed line should add. Draws are queued in the order the
 * conversation uses them: introduction, answer, farewell. A leftover draw fails the test, so an
 * answer that draws less than expected shows up too.
 */
#include <gtest/gtest.h>

#include "driver/program.h"
#include "scripting.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::CrLf;
using ::tavik::testing::kLearn;
using ::tavik::testing::QueueAnswer;
using ::tavik::testing::QueueBye;
using ::tavik::testing::QueueIntro;
using ::tavik::testing::World;
using ::tavik::testing::WriteDataSet;

constexpr int L = kLearn;

struct Case {
  const char* line;
  // "||" means that all three files are empty.
  std::string facts;       // is1, is2 and is3 afterwards, joined by "|"
  std::vector<int> draws;  // the draws of the answer
  const char* answer;
};

// Runs one conversation of user Ann with the case's line, then "bye";
// returns the three fact files joined by "|".
std::string FactsAfter(const Case& c) {
  World world;
  WriteDataSet(world.dir.path(), {"BIG"});
  for (const char* l : {"Ann", c.line, "bye"}) world.console.QueueLine(l);
  QueueIntro(world.random, "Ann");
  QueueAnswer(world.random, c.draws, c.answer);
  QueueBye(world.random);
  RunProgram(world.state);
  EXPECT_EQ(world.random.Remaining(), 0u) << c.line;
  return world.Read("is1.TVK") + "|" + world.Read("is2.TVK") + "|" + world.Read("is3.TVK");
}

TEST(TurnFacts, WhichLinesStoreFacts) {
  constexpr const char* kObvious = "Thanks for stating the obvious!";
  // A fact is split at "is" or "are", and its three parts go to the same position in the three
  // files. The sky line has two verbs and so gives two facts: "the sky " with "blue and water is
  // wet ", then "the sky is blue and water " with "wet ", each told by Ann.
  const Case cases[] = {
      {"my dog is big.", "my dog \r\n|big \r\n|Ann\r\n", {L, 3}, kObvious},
      {"My Dog are Big", "My Dog \r\n|Big \r\n|Ann\r\n", {L, 3}, kObvious},
      {"my dog is not big", "||", {L, 3}, kObvious},
      {"what is love", "||", {L, 1}, "Beats me..."},
      {"that is nice", "||", {L, 3}, kObvious},
      {"you are smart", "||", {L, 4}, "Well, I give the people what they want!"},
      {"is it", "||", {L, 0}, "Never, never, never!"},
      {"hi it is", "||", {0}, "Hi there!"},
      {"the sky is blue and water is wet",
       "the sky \r\nthe sky is blue and water \r\n|blue and water is wet \r\nwet "
       "\r\n|Ann\r\nAnn\r\n",
       {L, 0, L, 3},
       kObvious},
  };
  for (const Case& c : cases) EXPECT_EQ(FactsAfter(c), c.facts) << c.line;
}

TEST(TurnFacts, NounsAndFramesAreLearnedFromTheLine) {
  World world;
  WriteDataSet(world.dir.path(), {"BIG"});
  for (const char* l : {"Ann", "I saw the big dog in a car", "bye"}) world.console.QueueLine(l);
  QueueIntro(world.random, "Ann");
  QueueAnswer(world.random, {L, 0, L, 0}, "Can I have your car?");
  QueueBye(world.random);
  RunProgram(world.state);
  EXPECT_EQ(world.Read("nouns.TVK"), CrLf({"dog", "car"}));
  // The frame is the text on either side of "dog", stored as two lines; "car" ends the sentence
  // and adds no frame of its own.
  EXPECT_EQ(world.Read("sent.TVK"), CrLf({"I saw the big ", "in a car "}));
  EXPECT_EQ(world.Read("people.TVK"), CrLf({"Ann"}));
  EXPECT_EQ(world.random.Remaining(), 0u);
}

}  // namespace
}  // namespace tavik
