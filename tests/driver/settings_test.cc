/*
 * Checks how five settings are read into a State and a Conversation and written back from them.
 * ParseSettings gets its text directly, while ReadSettings and WriteSettings go through pause.TVK
 * in the directory of a World. The values stand one to a line: typing delay, longest word count,
 * bot colour, user colour, notice seen. The delay and the colours live in the State and the other
 * two in the Conversation, so every test needs both.
 */
#include "driver/settings.h"

#include <gtest/gtest.h>

#include "driver/memory_gate.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::World;

struct SettingsCase {
  const char* content;
  bool ok;
  int delay, max_words, bot, user, notice;
};

// Blank lines are skipped, and values missing at the end become 0: after "30" and "5" both colours
// are 0, not 10 and 15. A bad line stops the reading, so its own value and the later ones stay
// while the earlier ones are already stored. The range is -32768 to 32767.
TEST(Settings, ParsesFiveIntegers) {
  // Values not read keep what they held: 50, 0, 10, 15, 0.
  const SettingsCase cases[] = {
      {"20\r\n7\r\n2\r\n4\r\n1\r\n", true, 20, 7, 2, 4, 1},
      {"20\n7\n2\n4\n1", true, 20, 7, 2, 4, 1},
      {"", true, 0, 0, 0, 0, 0},
      {"30\r\n5\r\n", true, 30, 5, 0, 0, 0},
      {"  30 trailing words\r\n\r\n5\r\n9 9\r\n-1\r\n1\r\n", true, 30, 5, 9, -1, 1},
      {"+12\r\n-0\r\n10\r\n15\r\n0\r\n", true, 12, 0, 10, 15, 0},
      {"30\r\nabc\r\n2\r\n", false, 30, 0, 10, 15, 0},
      {"30x\r\n", false, 50, 0, 10, 15, 0},
      {"32768\r\n", false, 50, 0, 10, 15, 0},
      {"20\r\n-32768\r\n32767\r\n", true, 20, -32768, 32767, 0, 0},
      {"-\r\n", false, 50, 0, 10, 15, 0},
      {"1.5\r\n", false, 50, 0, 10, 15, 0},
      {"+-5\r\n", false, 50, 0, 10, 15, 0},
      {"99999999999\r\n", false, 50, 0, 10, 15, 0},
  };
  for (const SettingsCase& c : cases) {
    World world;
    Conversation conversation;
    world.state.typing_delay = 50;
    EXPECT_EQ(ParseSettings(c.content, world.state, conversation), c.ok) << c.content;
    EXPECT_EQ(world.state.typing_delay, c.delay) << c.content;
    EXPECT_EQ(conversation.max_word_count, c.max_words) << c.content;
    EXPECT_EQ(world.state.bot_color, c.bot) << c.content;
    EXPECT_EQ(world.state.user_color, c.user) << c.content;
    EXPECT_EQ(conversation.notice_seen, c.notice) << c.content;
  }
}

TEST(Settings, AMissingFileFailsAndKeepsTheDefaults) {
  World world;
  Conversation conversation;
  // The 50 expected below can only come from ReadSettings itself, which resets the delay before it
  // fails.
  world.state.typing_delay = 7;
  EXPECT_FALSE(ReadSettings(world.state, conversation));
  EXPECT_EQ(world.state.typing_delay, 50);
  EXPECT_EQ(world.state.bot_color, 10);
  EXPECT_EQ(conversation.max_word_count, 0);
  EXPECT_EQ(conversation.notice_seen, 0);
}

TEST(Settings, WrittenBackWithTheNoticeSeen) {
  World world;
  world.Write("pause.TVK", "0\r\n");
  Conversation conversation;
  conversation.max_word_count = 12;
  conversation.notice_seen = 0;
  // Neither -3 nor 99 is clamped on the way out. The last line is 1 although notice_seen is 0.
  world.state.typing_delay = -3;
  world.state.bot_color = 99;
  WriteSettings(world.state, conversation);
  EXPECT_EQ(world.Read("pause.TVK"), "-3\r\n12\r\n99\r\n15\r\n1\r\n");
}

// A gate with nothing to wait for: the conversation is one of several that
// share the directory.
class OpenGate : public MemoryGate {
 public:
  void Enter() override {}
  void Leave() override {}
};

TEST(Settings, BesideOtherConversationsTheFilesPresentValuesStayAndTheWordCountOnlyRises) {
  // This conversation read 50, 12, 10, 15 at its start.
  struct Case {
    const char* now;  // the file when the conversation ends; null: missing
    const char* written;
  };
  const Case cases[] = {
      // An operator's edit and another conversation's longer line stay.
      {"20\r\n30\r\n2\r\n4\r\n1\r\n", "20\r\n30\r\n2\r\n4\r\n1\r\n"},
      // This conversation's longer line raises the count.
      {"50\r\n5\r\n10\r\n15\r\n1\r\n", "50\r\n12\r\n10\r\n15\r\n1\r\n"},
      // Unreadable or gone: this conversation's values, as without others.
      {"50\r\nlots\r\n", "50\r\n12\r\n10\r\n15\r\n1\r\n"},
      {nullptr, "50\r\n12\r\n10\r\n15\r\n1\r\n"},
  };
  for (const Case& c : cases) {
    World world;
    OpenGate gate;
    // The gate in the state makes WriteSettings merge with the file: the word count is the larger
    // of the two, so 30 beats 12 and 12 beats 5.
    world.state.gate = &gate;
    if (c.now != nullptr) world.Write("pause.TVK", c.now);
    Conversation conversation;
    conversation.max_word_count = 12;
    WriteSettings(world.state, conversation);
    EXPECT_EQ(world.Read("pause.TVK"), c.written) << (c.now ? c.now : "missing");
  }
}

}  // namespace
}  // namespace tavik
