#include <gtest/gtest.h>

#include "driver/turn.h"
#include "storage/data_names.h"
#include "support/fakes.h"
#include "support/typing.h"

namespace tavik {
namespace {

using ::tavik::testing::CrLf;
using ::tavik::testing::QueueCleanTyping;
using ::tavik::testing::World;
using ::tavik::testing::WriteDataSet;

// Turns run one by one, so no line reaches the answer rules: the empty line
// gets a silence answer and "do not say that" its built-in reply.
TEST(TurnMemory, SilenceAnswerIsAStimulusAndDoNotSayThatStartsWithNothingToRemove) {
  World world;
  WriteDataSet(world.dir.path());
  world.Write(DataFileName(kBlindResponsesBase), "One\nTwo");
  world.state.user_name = "Al";
  const std::unique_ptr<TranscriptLines> transcript = world.state.store.OpenTranscript();
  Conversation conversation;
  conversation.transcript = transcript.get();

  // First line of the conversation: last_blind_line is 0, so nothing is removed,
  // and there is no previous answer to learn from.
  world.console.QueueLine("DO NOT SAY THAT");
  QueueCleanTyping(world.random, "You don't control me!!");
  RunTurn(world.state, conversation);
  EXPECT_EQ(conversation.reply, "You don't control me!!");
  EXPECT_EQ(world.Read(DataFileName(kBlindResponsesBase)), CrLf({"One", "Two"}));
  EXPECT_EQ(world.Read(DataFileName(kLearnedRepliesBase)), "");

  // The refusal (22 characters) is learned with the empty line as response.
  world.console.QueueLine("");
  world.random.Queue(0);  // "Your silence disturbs me, Al." (29 characters)
  QueueCleanTyping(world.random, "Your silence disturbs me, Al.");
  RunTurn(world.state, conversation);

  // The silence answer is learned too; the user's line is capitalised in
  // place, so the transcript and the parser see "Don't".
  world.console.QueueLine("don't say that");
  QueueCleanTyping(world.random, "You don't control me!!");
  RunTurn(world.state, conversation);
  transcript->Close();

  EXPECT_EQ(world.random.Remaining(), 0u);
  EXPECT_EQ(
      world.Read(DataFileName(kLearnedRepliesBase)),
      CrLf({"You don't control me!!", "", "Your silence disturbs me, Al.", "Don't say that"}));
  EXPECT_EQ(world.Read(DataFileName(kBlindResponsesBase)), CrLf({"One", "Two"}));
  EXPECT_EQ(world.Read(kTranscriptName),
            CrLf({"AL> DO NOT SAY THAT", "TAVIK> You don't control me!!", "AL> ",
                  "TAVIK> Your silence disturbs me, Al.", "AL> Don't say that",
                  "TAVIK> You don't control me!!"}));
}

TEST(TurnMemory, ThirtyCharacterSilenceAnswerIsNotLearned) {
  World world;
  WriteDataSet(world.dir.path());
  world.state.user_name = "Ann";
  const std::unique_ptr<TranscriptLines> transcript = world.state.store.OpenTranscript();
  Conversation conversation;
  conversation.transcript = transcript.get();
  conversation.reply = "Your silence disturbs me, Ann.";
  world.console.QueueLine("do not say that");
  QueueCleanTyping(world.random, "You don't control me!!");
  RunTurn(world.state, conversation);
  transcript->Close();
  EXPECT_EQ(world.Read(DataFileName(kLearnedRepliesBase)), "");
  EXPECT_EQ(world.Read(kTranscriptName),
            CrLf({"ANN> do not say that", "TAVIK> You don't control me!!"}));
}

}  // namespace
}  // namespace tavik
