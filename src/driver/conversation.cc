#include "driver/conversation.h"

#include "common/convert.h"
#include "common/data_names.h"
#include "driver/file_error_handler.h"
#include "driver/intro.h"
#include "driver/screen.h"
#include "driver/settings.h"
#include "driver/turn.h"
#include "memory/people.h"

namespace tavik {

Line255 CONVERSE(State& state) {
  state.BotColor = 10;
  state.UserColor = 15;
  Conversation conversation;
  // A blind response said in an earlier conversation is not this user's to
  // delete with "DO NOT SAY THAT".
  state.LastBlind = 0;

  SetUpScreen(state);
  const bool settings_read = ReadSettings(state, conversation);
  if (conversation.NoticeSeen == 0) ShowNoticeBox(state);
  if (!settings_read) FILEERROR(state, DataFileName(kPauseBase));

  INTRO(state, state.CurrentSentence);
  AppendFile transcript(state.data, kTranscriptName);
  conversation.transcript = &transcript;
  LEARNPERSON(state);

  do {
    RunTurn(state, conversation);
  } while (TOUPPER(conversation.UserFirstWord) != "BYE");

  transcript.Close();
  WriteSettings(state, conversation);
  SyncDataDir(state.data);
  return conversation.UserLine;
}

}  // namespace tavik
