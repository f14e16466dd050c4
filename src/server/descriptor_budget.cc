#include "server/descriptor_budget.h"

#include <algorithm>

namespace tavik {

uint64_t DescriptorsWanted(const ConnectionCaps& caps) {
  return static_cast<uint64_t>(caps.conversations) + static_cast<uint64_t>(caps.http_connections) +
         kSpareDescriptors;
}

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
  return fitted;
}

}  // namespace tavik
