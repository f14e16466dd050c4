#include "driver/conversation.h"

#include <optional>
#include <string>

#include "driver/file_error_handler.h"
#include "driver/intro.h"
#include "driver/memory_gate.h"
#include "driver/screen.h"
#include "driver/settings.h"
#include "driver/turn.h"
#include "memory/facts.h"
#include "memory/people.h"
#include "storage/data_names.h"
#include "text/convert.h"

namespace tavik {

std::optional<Line255> RunConversation(State& state) {
  state.bot_color = 10;
  state.user_color = 15;
  Conversation conversation;
  // A blind response said in an earlier conversation is not this user's to
  // delete with "DO NOT SAY THAT".
  state.last_blind_line = 0;

  SetUpScreen(state);
  bool settings_read = false;
  RunMemoryWork(state, [&](MemoryWork&) { settings_read = ReadSettings(state, conversation); });
  if (conversation.notice_seen == 0) ShowNoticeBox(state);
  if (!settings_read) {
    const std::string settings_name = DataFileName(kSettingsBase);
    if (state.settings_unreadable) {
      state.settings_unreadable(settings_name);
    } else {
      OfferToRecreateFile(state, settings_name);
    }
  }

  // Nothing has been written yet: the settings are written back only at
  // the end.
  if (!RunIntroduction(state, state.current_sentence)) return std::nullopt;
  std::unique_ptr<TranscriptLines> transcript;
  RunMemoryWork(state, [&](MemoryWork&) {
    transcript = state.store.OpenTranscript();
    LearnUserName(state);
  });
  conversation.transcript = transcript.get();

  do {
    RunTurn(state, conversation);
  } while (UpperWord(conversation.user_first_word) != "BYE");

  RunMemoryWork(state, [&](MemoryWork&) {
    transcript->Close();
    WriteSettings(state, conversation);
    KeepFactIndex(state);
    SyncDataDir(state.data);
  });
  return conversation.user_line;
}

}  // namespace tavik
