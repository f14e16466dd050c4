#pragma once

#include <string_view>

namespace tavik {

// The five remarks about a person, "{0}" standing for the name. Tavik makes
// them when a user names someone it knows, and the blind-response memory
// builds sentences about stored people from the same frames.
inline constexpr std::string_view kPersonTexts[] = {
    "{0} is my best friend!",
    "Do you know {0}?",
    "{0} annoys me...",
    "Are you in love with {0}?",
    "Have you talked to {0} lately?",
};

}  // namespace tavik
