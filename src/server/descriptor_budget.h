#pragma once

#include <cstdint>

namespace tavik {

// Every connection the server holds is an open descriptor, and so is every
// data file a turn opens. The caps on connections are fitted under the
// process's limit on open descriptors, with room kept for the rest, so that a
// full server refuses a visitor instead of failing a turn's write.
struct ConnectionCaps {
  int conversations = 0;
  int http_connections = 0;  // open connections that are not conversations
  // Each visitor's share of the two above.
  int conversations_per_address = 0;
  int http_connections_per_address = 0;

  bool operator==(const ConnectionCaps&) const = default;
};

// Descriptors kept beside the connections: the listening sockets, the event
// loop's own, the standard streams, the lock, the trace and the data files a
// commit has open at once.
inline constexpr uint64_t kSpareDescriptors = 64;

// The descriptors that `caps` may hold open at once, the spare ones included.
uint64_t DescriptorsWanted(const ConnectionCaps& caps);

// `caps` cut down to fit `limit` open descriptors, each in proportion to what
// it asked and keeping at least 1; `caps` as they are when they fit. A share
// per address is cut in the proportion of its total, so that one visitor
// may hold no larger part of a smaller server.
ConnectionCaps FitCapsToDescriptors(const ConnectionCaps& caps, uint64_t limit);

}  // namespace tavik
