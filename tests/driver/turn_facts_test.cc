#include <gtest/gtest.h>

#include "driver/program.h"
#include "support/fakes.h"
#include "support/typing.h"

namespace tavik {
namespace {

using ::tavik::testing::CrLf;
using ::tavik::testing::QueueCleanTyping;
using ::tavik::testing::World;
using ::tavik::testing::WriteDataSet;

// Runs one conversation of user Ann with `line`, then "bye"; returns the
// three fact files joined by "|".
std::string FactsAfter(const std::string& line) {
  World world;
  WriteDataSet(world.dir.path(), {"BIG"});
  for (const char* l : {"Ann", line.c_str(), "bye"}) world.console.QueueLine(l);
  QueueCleanTyping(world.random, "Hello, I'm Tavik!  What's your name?");
  RunProgram(world.state);
  return world.Read("is1.TVK") + "|" + world.Read("is2.TVK") + "|" + world.Read("is3.TVK");
}

TEST(TurnFacts, WhichLinesStoreFacts) {
  struct Case {
    const char* line;
    std::string facts;
  };
  const Case cases[] = {
      {"my dog is big.", "my dog \r\n|big \r\n|Ann\r\n"},
      {"My Dog are Big", "My Dog \r\n|Big \r\n|Ann\r\n"},
      {"my dog is not big", "||"},
      {"what is love", "||"},
      {"that is nice", "||"},
      {"you are smart", "||"},
      {"is it", "||"},
      {"it is", "||"},
      {"the sky is blue and water is wet",
       "the sky \r\nthe sky is blue and water \r\n|blue and water is wet \r\nwet "
       "\r\n|Ann\r\nAnn\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FactsAfter(c.line), c.facts) << c.line;
}

TEST(TurnFacts, NounsAndFramesAreLearnedFromTheLine) {
  World world;
  WriteDataSet(world.dir.path(), {"BIG"});
  for (const char* l : {"Ann", "I saw the big dog in a car", "bye"}) world.console.QueueLine(l);
  QueueCleanTyping(world.random, "Hello, I'm Tavik!  What's your name?");
  RunProgram(world.state);
  EXPECT_EQ(world.Read("nouns.TVK"), CrLf({"dog", "car"}));
  EXPECT_EQ(world.Read("sent.TVK"), CrLf({"I saw the big ", "in a car "}));
  EXPECT_EQ(world.Read("people.TVK"), CrLf({"Ann"}));
}

}  // namespace
}  // namespace tavik
