// The caps on one kind of connection: each visitor's share, the server's
// total, the reason of a refusal and its count, and every slot given back.

#include "server/net/address_slots.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <vector>

namespace tavik::server {
namespace {

AddressKey Key(const char* text) { return KeyOf(boost::asio::ip::make_address(text)); }

TEST(AddressSlots, AVisitorIsHeldToItsShareAndEveryoneToTheTotal) {
  ServerMetrics metrics;
  ConnectionCap cap(/*total=*/4, /*per_address=*/2, &metrics);
  const AddressKey a = Key("127.0.0.2");
  const AddressKey b = Key("127.0.0.3");
  const AddressKey c = Key("2001:db8::1");
  struct Step {
    AddressKey key;
    bool per_address;
    Refusal outcome;
  };
  const Step steps[] = {
      {a, true, Refusal::kNone},
      {a, true, Refusal::kNone},
      {a, true, Refusal::kAddressFull},  // a's share is used up
      {b, true, Refusal::kNone},         // b still gets in
      {Key("2001:db8::2"), true, Refusal::kNone},
      {c, true, Refusal::kServerFull},   // the total is used up (c shares the /64 with one)
      {a, false, Refusal::kServerFull},  // a proxy's connection is held only to the total
  };
  std::vector<HeldSlot> held;
  for (const Step& step : steps) {
    HeldSlot slot = cap.Admit(step.key, step.per_address);
    EXPECT_EQ(slot.held(), step.outcome == Refusal::kNone);
    EXPECT_EQ(slot.refusal(), step.outcome);
    if (slot.held()) held.push_back(std::move(slot));
  }
  EXPECT_EQ(cap.Visitors(), 3u);
  held.pop_back();  // the 2001:db8::2 slot: three of four held
  HeldSlot c1 = cap.Admit(c);
  ASSERT_TRUE(c1.held());
  EXPECT_EQ(cap.Admit(Key("2001:db8::3")).refusal(), Refusal::kServerFull);
  // That refusal gave its share back: the /64 holds one, and takes one more
  // once the total has room; beyond, its share is what refuses.
  held.front().Release();
  HeldSlot c2 = cap.Admit(Key("2001:db8::3"));
  EXPECT_TRUE(c2.held());
  EXPECT_EQ(cap.Admit(Key("2001:db8::4")).refusal(), Refusal::kAddressFull);
  held.clear();
  c1 = HeldSlot();  // a move over a held slot gives it back
  c2.Release();
  EXPECT_EQ(cap.Visitors(), 0u);
  // With everything back, the whole total is there again, and a's share too.
  HeldSlot a1 = cap.Admit(a), a2 = cap.Admit(a), p1 = cap.Admit(a, false), p2 = cap.Admit(a, false);
  EXPECT_TRUE(a1.held() && a2.held() && p1.held() && p2.held());
  EXPECT_FALSE(cap.Admit(b).held());
  // Every refusal above was counted by its reason.
  EXPECT_EQ(metrics.refused[static_cast<size_t>(RefusedFor::kPerAddress)], 2u);
  EXPECT_EQ(metrics.refused[static_cast<size_t>(RefusedFor::kFull)], 4u);
}

}  // namespace
}  // namespace tavik::server
