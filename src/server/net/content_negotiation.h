#pragma once

// How a page file is answered, as pure functions of the request's fields
// (tested by table and fuzzed): which of its forms (as it is, gzip, brotli)
// the client takes, and whether the client's copy is still the current one.

#include <optional>
#include <string>
#include <string_view>

namespace tavik::server {

enum class ContentCoding { kIdentity, kGzip, kBrotli };

// The coding to send, from the request's Accept-Encoding value (nullopt when
// the field is absent: the file as it is) and the forms there are. Among the
// codings the client accepts (q above 0, "*" standing for those it does not
// name; names compared without regard to case), the one with the highest q
// wins, brotli before gzip at equal q, and the file as it is where the client
// names "identity" with a q higher than both, or accepts neither. A q that
// does not parse counts as 0.
ContentCoding ChooseCoding(std::optional<std::string_view> accept_encoding, bool have_gzip,
                           bool have_brotli);

// The Content-Encoding value of a coding ("" for identity).
std::string_view CodingName(ContentCoding coding);

// The entity tag of a file's form, quoted: "TAG" as it is, "TAG-gzip",
// "TAG-br".
std::string EntityTag(std::string_view tag, ContentCoding coding);

// Whether an If-None-Match value names the current file whose tag is `tag`
// (in any of its forms, as a strong or weak tag) or is "*": the client's
// copy is current and the answer is 304.
bool IfNoneMatchHits(std::string_view if_none_match, std::string_view tag);

}  // namespace tavik::server
