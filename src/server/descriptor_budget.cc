#include "server/descriptor_budget.h"

#include <algorithm>

namespace tavik {

uint64_t DescriptorsWanted(const ConnectionCaps& caps) {
  return static_cast<uint64_t>(caps.conversations) + static_cast<uint64_t>(caps.http_connections) +
         kSpareDescriptors;
}

namespace {

// `share` of a total cut from `asked` to `fitted`: in the same proportion,
// rounded to the nearest, at least 1 and at most the cut total.
int ShareOfCut(int share, int asked, int fitted) {
  const uint64_t whole = static_cast<uint64_t>(std::max(asked, 1));
  const uint64_t cut =
      (static_cast<uint64_t>(share) * static_cast<uint64_t>(fitted) + whole / 2) / whole;
  return static_cast<int>(std::clamp<uint64_t>(cut, 1, static_cast<uint64_t>(std::max(fitted, 1))));
}

}  // namespace

ConnectionCaps FitCapsToDescriptors(const ConnectionCaps& caps, uint64_t limit) {
  if (DescriptorsWanted(caps) <= limit) return caps;
  // What the connections may have, shared in the proportion the caps asked
  // for (a visitor holds one of each while the page opens its conversation);
  // at least one of each however low the limit, so that someone is served.
  const uint64_t room = limit > kSpareDescriptors + 2 ? limit - kSpareDescriptors : 2;
  const uint64_t conversations = static_cast<uint64_t>(caps.conversations);
  const uint64_t asked = conversations + static_cast<uint64_t>(caps.http_connections);
  ConnectionCaps fitted;
  fitted.conversations =
      static_cast<int>(std::clamp<uint64_t>(room * conversations / asked, 1, room - 1));
  fitted.http_connections = static_cast<int>(room - static_cast<uint64_t>(fitted.conversations));
  fitted.conversations_per_address =
      ShareOfCut(caps.conversations_per_address, caps.conversations, fitted.conversations);
  fitted.http_connections_per_address =
      ShareOfCut(caps.http_connections_per_address, caps.http_connections, fitted.http_connections);
  return fitted;
}

}  // namespace tavik
