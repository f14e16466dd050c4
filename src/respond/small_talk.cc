// Farewells (rule 1), the weather (rule 4), music (rule 5) and the clock
// (rule 6).

#include <string_view>

#include "respond/rules.h"
#include "text/fill.h"
#include "time_phrases/time_phrases.h"
#include "time_phrases/weekday.h"

namespace tavik {

// Rule 1: the word bye anywhere. Whether the conversation ends is the
// conversation's business; this only says goodbye. {0} the user's name,
// {1} the weekday.
constexpr std::string_view kFarewells[] = {
    "Bye!",
    "See you later!",
    "Talk to you later, {0}!!",
    "Have a great {1}!",
};
constinit const Rule kFarewell = {
    .fires = [](const Scan& s) { return s.Tag() == PlainWord("BYE"); },
    .learns = false,
    .answer =
        [](Scan& s) {
          const std::string_view frame = s.Pick(kFarewells);
          s.answer = Fill(frame, {s.state.user_name, WeekdayName(s.state.clock)});
        },
};

// Rule 4: a weather word.
constexpr std::string_view kWeatherTexts[] = {
    "It is great here.  How about where you are?",
    "I HATE it... too cold!",
    "I HATE it... too hot!",
};
constinit const Rule kWeather = {
    .fires = [](const Scan& s) { return s.Tag() == WordCategory::kWeather; },
    .learns = true,
    .answer = [](Scan& s) { s.answer = s.Pick(kWeatherTexts); },
};

// Rule 5: the word music (in no category, so tagged with itself).
constexpr std::string_view kMusicTexts[] = {
    "I love music.  What's your favorite type?  Mine is classical.",
    "Music is good by me.  I like Metallica, how about you?",
    "Music just isn't for me, sorry...",
};
constinit const Rule kMusic = {
    .fires = [](const Scan& s) { return s.Tag() == PlainWord("MUSIC"); },
    .learns = true,
    .answer = [](Scan& s) { s.answer = s.Pick(kMusicTexts); },
};

// Rule 6: a time word. The leading mark keeps the user's reply to the time
// from being learned as a response. {0} the time.
constexpr std::string_view kClockTexts[] = {
    "\016Let's see... it is {0}.",
    "\016Well, it's {0}.",
    "\016Looks like {0}.",
    "\016It's just about {0}... do you have somewhere to be?",
};
constinit const Rule kClock = {
    .fires = [](const Scan& s) { return s.Tag() == WordCategory::kTime; },
    .learns = false,
    .answer =
        [](Scan& s) {
          const std::string_view frame = s.Pick(kClockTexts);
          s.answer = Fill(frame, {CurrentTimeText(s.state)});
        },
};

}  // namespace tavik
