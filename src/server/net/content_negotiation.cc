/*
 * Picks the form in which a page file is sent and tells whether a client's copy is current,
 * working only on the text passed in. ChooseCoding cuts Accept-Encoding at its commas, has each
 * element's q turned into whole thousandths, and compares these as integers. EntityTag gives each
 * form its own tag by a suffix, and IfNoneMatchHits builds its candidates through EntityTag, so a
 * change of the suffixes reaches both.
 */
#include "server/net/content_negotiation.h"

#include <cstddef>

namespace tavik::server {
namespace {

constexpr std::string_view kSpaces = " \t";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kSpaces);
  if (first == std::string_view::npos) return {};
  // The return above leaves at least one character that is not blank, so this second search cannot
  // fail.
  return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Adding 32 turns an ASCII capital into its small letter ('G', 71, becomes 'g', 103); other
    // bytes stay as they are, whatever the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A qvalue, 0 to 1 with at most three decimals, in thousandths; -1 when it
// does not parse.
int ParseQuality(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return -1;
  int value = text[0] == '1' ? 1000 : 0;
  if (text.size() == 1) return value;
  // Five characters, as in "0.125", leave at most three decimals, so scale is at least 1 for each
  // digit.
  if (text[1] != '.' || text.size() > 5) return -1;
  int scale = 100;
  for (char c : text.substr(2)) {
    if (c < '0' || c > '9' || (value == 1000 && c != '0')) return -1;
    // For "0.125" this adds 100, 20 and 5, giving 125.
    value += (c - '0') * scale;
    scale /= 10;
  }
  return value;
}

// The q of one element "coding;q=0.5;ext" (1000 without a q).
int ElementQuality(std::string_view parameters) {
  int quality = 1000;
  while (!parameters.empty()) {
    const size_t semicolon = parameters.find(';');
    const std::string_view parameter = Trim(parameters.substr(0, semicolon));
    parameters = semicolon == std::string_view::npos ? "" : parameters.substr(semicolon + 1);
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (EqualIgnoringCase(Trim(parameter.substr(0, equals)), "q")) {
      const int parsed = ParseQuality(Trim(parameter.substr(equals + 1)));
      // A q that does not parse refuses the coding instead of leaving it at the default of 1000.
      quality = parsed < 0 ? 0 : parsed;
    }
  }
  return quality;
}

}  // namespace

ContentCoding ChooseCoding(std::optional<std::string_view> accept_encoding, bool have_gzip,
                           bool have_brotli) {
  if (!accept_encoding) return ContentCoding::kIdentity;
  // The q of each coding as named; -1: not named.
  int gzip = -1, brotli = -1, identity = -1, any = -1;
  std::string_view rest = *accept_encoding;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view element = rest.substr(0, comma);
    const size_t semicolon = element.find(';');
    const std::string_view name = Trim(element.substr(0, semicolon));
    const int quality =
        semicolon == std::string_view::npos ? 1000 : ElementQuality(element.substr(semicolon + 1));
    if (EqualIgnoringCase(name, "gzip") || EqualIgnoringCase(name, "x-gzip")) {
      // Both names mean the same form, so the higher q counts, in whichever order they come.
      gzip = quality > gzip ? quality : gzip;
    } else if (EqualIgnoringCase(name, "br")) {
      brotli = quality;
    } else if (EqualIgnoringCase(name, "identity")) {
      identity = quality;
    } else if (name == "*") {
      any = quality;
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  // "*" fills in only what was not named: "gzip;q=0.5, *;q=0.8" gives gzip 500 and brotli 800. A
  // named q of 0 is not below 0 and so stays a refusal.
  if (gzip < 0) gzip = any;
  if (brotli < 0) brotli = any;
  // This must follow the "*" step, which could otherwise give a q to a form that does not exist.
  if (!have_gzip) gzip = 0;
  if (!have_brotli) brotli = 0;
  const int best = brotli >= gzip ? brotli : gzip;
  // An identity that is not named is still -1 here and cannot win; at an equal q the compressed
  // form is sent.
  if (best <= 0 || identity > best) return ContentCoding::kIdentity;
  return brotli >= gzip ? ContentCoding::kBrotli : ContentCoding::kGzip;
}

std::string_view CodingName(ContentCoding coding) {
  switch (coding) {
    case ContentCoding::kGzip:
      return "gzip";
    case ContentCoding::kBrotli:
      return "br";
    case ContentCoding::kIdentity:
      break;
  }
  return "";
}

std::string EntityTag(std::string_view tag, ContentCoding coding) {
  std::string entity = "\"" + std::string(tag);
  if (coding == ContentCoding::kGzip) entity += "-gzip";
  if (coding == ContentCoding::kBrotli) entity += "-br";
  return entity + "\"";
}

bool IfNoneMatchHits(std::string_view if_none_match, std::string_view tag) {
  if (Trim(if_none_match) == "*") return true;
  // Without this, an empty tag would match a client's empty quoted tag.
  if (tag.empty()) return false;
  std::string_view rest = if_none_match;
  while (true) {
    const size_t comma = rest.find(',');
    std::string_view entity = Trim(rest.substr(0, comma));
    // The weak mark is dropped, so W/"TAG-br" matches as "TAG-br" does.
    if (entity.starts_with("W/")) entity.remove_prefix(2);
    for (ContentCoding coding :
         {ContentCoding::kIdentity, ContentCoding::kGzip, ContentCoding::kBrotli}) {
      if (entity == EntityTag(tag, coding)) return true;
    }
    if (comma == std::string_view::npos) return false;
    rest = rest.substr(comma + 1);
  }
}

}  // namespace tavik::server
