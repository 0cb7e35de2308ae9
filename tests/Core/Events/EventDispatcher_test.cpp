/*
 * Drives EventDispatcher through small listeners that record what reaches them. Subscriptions are
 * checked as one 64-bit mask per event type, where a listener's bit is its slot number. Delivery
 * is checked in both forms: at once through Dispatch, and deferred through Post until
 * DispatchPosted swaps the queue. The dispatcher tests work on a local instance except the
 * PostQuitEvent one, which shares the process-wide instance and so resets it first and last. The
 * final test covers the event factories alone.
 */
#include "Core/Events/EventDispatcher.h"

#include <gtest/gtest.h>

#include <vector>

namespace Core_Events_EventDispatcher_test {
namespace {

// Both vectors grow together, so index i in each describes the same delivery.
struct Recorder : IEventListener {
  std::vector<u32> types;
  std::vector<u32> payloads;
  void OnEvent(const Event& e) override {
    types.push_back(e.Type());
    payloads.push_back(e.Payload());
  }
};

TEST(EventDispatcher, DeliversOnlyTheSubscribedTypesAndKeepsOneSlotPerListener) {
  EventDispatcher d;
  Recorder a, b;
  ASSERT_TRUE(d.Subscribe(&a, EVENT_KEY_DOWN));
  ASSERT_TRUE(d.Subscribe(&a, EVENT_QUIT));
  ASSERT_TRUE(d.Subscribe(&b, EVENT_QUIT));
  EXPECT_EQ(d.ListenerCount(), 2u);  // a second type reuses the listener's slot
  // The first listener took slot 0 and the second slot 1, so key-down has bit 0 and quit has bits
  // 0 and 1, giving 0x3.
  EXPECT_EQ(d.ListenerMask(EVENT_KEY_DOWN), 0x1ull);
  EXPECT_EQ(d.ListenerMask(EVENT_QUIT), 0x3ull);

  d.Dispatch(Event(EVENT_KEY_DOWN));
  d.Dispatch(Event(EVENT_QUIT));
  d.Dispatch(Event(EVENT_FRAME));  // nobody listens
  d.Dispatch(Event(200));          // beyond the mask table: ignored
  EXPECT_EQ(a.types, (std::vector<u32>{EVENT_KEY_DOWN, EVENT_QUIT}));
  EXPECT_EQ(b.types, (std::vector<u32>{EVENT_QUIT}));

  d.Unsubscribe(&a);
  EXPECT_FALSE(d.IsSubscribed(&a, EVENT_KEY_DOWN));
  EXPECT_FALSE(d.IsSubscribed(&a, EVENT_QUIT));
  // Removal clears bit 0 for this type and leaves the other listener in slot 1, so 0x3 becomes 0x2
  // rather than 0x1.
  EXPECT_EQ(d.ListenerMask(EVENT_QUIT), 0x2ull);
  d.Dispatch(Event(EVENT_QUIT));
  EXPECT_EQ(a.types.size(), 2u);
  EXPECT_EQ(b.types.size(), 2u);
  d.Unsubscribe(&a);  // not subscribed any more: nothing
}

TEST(EventDispatcher, SixtyFourListenersAtMostAndFreedSlotsAreReused) {
  EventDispatcher d;
  // Sized once up front because the dispatcher is given element addresses; growing the vector
  // later could move the elements and invalidate them.
  std::vector<Recorder> listeners(65);
  for (u32 i = 0; i < 64; ++i) ASSERT_TRUE(d.Subscribe(&listeners[i], EVENT_FRAME)) << i;
  EXPECT_EQ(d.ListenerMask(EVENT_FRAME), ~0ull);
  EXPECT_FALSE(d.Subscribe(&listeners[64], EVENT_FRAME));
  // A listener that already holds a slot may still add types.
  EXPECT_TRUE(d.Subscribe(&listeners[63], EVENT_QUIT));
  EXPECT_EQ(d.ListenerMask(EVENT_QUIT), 1ull << 63);

  d.Unsubscribe(&listeners[10]);
  // Slot 10 is the only free one, so the 65th listener has to land there.
  ASSERT_TRUE(d.Subscribe(&listeners[64], EVENT_TEXT));
  EXPECT_EQ(d.ListenerMask(EVENT_TEXT), 1ull << 10);
  // The new owner of slot 10 does not inherit the old one's types.
  EXPECT_FALSE(d.IsSubscribed(&listeners[64], EVENT_FRAME));
  d.Dispatch(Event(EVENT_FRAME));
  EXPECT_TRUE(listeners[10].types.empty());
  EXPECT_TRUE(listeners[64].types.empty());
  EXPECT_EQ(listeners[0].types.size(), 1u);
}

TEST(EventDispatcher, RefusesTypesOutsideTheMaskTable) {
  EventDispatcher d;
  Recorder a;
  // The limit itself is the first refused type and the limit minus one the last accepted. A
  // refusal must not use up a slot, hence the count of 0.
  EXPECT_FALSE(d.Subscribe(&a, EventDispatcher::kMaxEventTypes));
  EXPECT_EQ(d.ListenerCount(), 0u);
  EXPECT_TRUE(d.Subscribe(&a, EventDispatcher::kMaxEventTypes - 1));
}

// Removes another listener (and itself) while the event is being delivered.
struct Remover : IEventListener {
  EventDispatcher* d = nullptr;
  IEventListener* victim = nullptr;
  int calls = 0;
  // Relies on d being set before the first dispatch, as it is used without a check.
  void OnEvent(const Event&) override {
    ++calls;
    d->Unsubscribe(victim);
    d->Unsubscribe(this);
  }
};

TEST(EventDispatcher, ListenerRemovedDuringDispatchIsNotCalled) {
  EventDispatcher d;
  Remover first;
  Recorder second;
  first.d = &d;
  first.victim = &second;
  // The order matters: the remover needs the lower slot to run before its victim.
  d.Subscribe(&first, EVENT_FRAME);   // slot 0
  d.Subscribe(&second, EVENT_FRAME);  // slot 1
  d.Dispatch(Event(EVENT_FRAME));
  EXPECT_EQ(first.calls, 1);
  EXPECT_TRUE(second.types.empty());
  d.Dispatch(Event(EVENT_FRAME));
  EXPECT_EQ(first.calls, 1);
}

TEST(EventDispatcher, PostHoldsAtMost256AndDeliversAtTheNextSwap) {
  EventDispatcher d;
  Recorder r;
  d.Subscribe(&r, EVENT_NOTIFY);
  for (u32 i = 0; i < 256; ++i) ASSERT_TRUE(d.Post(MakePayloadEvent(EVENT_NOTIFY, i)));
  // The value 999 would show up in the payload comparison below if the refused post had replaced a
  // queued one.
  EXPECT_FALSE(d.Post(MakePayloadEvent(EVENT_NOTIFY, 999)));
  EXPECT_EQ(d.PostedCount(), 256u);
  EXPECT_TRUE(r.types.empty());  // nothing is delivered by Post itself

  d.DispatchPosted();
  ASSERT_EQ(r.payloads.size(), 256u);
  for (u32 i = 0; i < 256; ++i) EXPECT_EQ(r.payloads[i], i);
  // After the swap the queue takes posts again.
  EXPECT_EQ(d.PostedCount(), 0u);
  EXPECT_TRUE(d.Post(MakePayloadEvent(EVENT_NOTIFY, 1000)));
}

// Posts again from inside delivery: the repost must wait for the following swap.
struct Reposter : IEventListener {
  EventDispatcher* d = nullptr;
  std::vector<u32> seen;
  void OnEvent(const Event& e) override {
    seen.push_back(e.Payload());
    // The limit ends the chain: 0 posts 1, 1 posts 2, 2 posts 3, and 3 posts nothing, so the fifth
    // DispatchPosted in the test adds nothing.
    if (e.Payload() < 3) d->Post(MakePayloadEvent(EVENT_NOTIFY, e.Payload() + 1));
  }
};

TEST(EventDispatcher, EventsPostedDuringDeliveryWaitForTheNextFrame) {
  EventDispatcher d;
  Reposter r;
  r.d = &d;
  d.Subscribe(&r, EVENT_NOTIFY);
  d.Post(MakePayloadEvent(EVENT_NOTIFY, 0));
  d.DispatchPosted();
  // Had the repost joined the batch being delivered, one call would already have recorded 0, 1, 2
  // and 3.
  EXPECT_EQ(r.seen, (std::vector<u32>{0}));
  d.DispatchPosted();
  EXPECT_EQ(r.seen, (std::vector<u32>{0, 1}));
  d.DispatchPosted();
  d.DispatchPosted();
  d.DispatchPosted();
  EXPECT_EQ(r.seen, (std::vector<u32>{0, 1, 2, 3}));
}

TEST(EventDispatcher, PostQuitEventUsesTheProcessDispatcherAndStopsAtTheLimit) {
  EventDispatcher& d = EventDispatcher::Instance();
  d.Reset();
  Recorder r;
  d.Subscribe(&r, EVENT_QUIT);
  PostQuitEvent();
  d.DispatchPosted();
  ASSERT_EQ(r.types.size(), 1u);
  EXPECT_EQ(r.payloads[0], 0u);

  // Frame events fill the queue without reaching the quit-only recorder, so its count changes only
  // if the extra quit event gets in.
  for (u32 i = 0; i < 256; ++i) d.Post(Event(EVENT_FRAME));
  PostQuitEvent();  // full: dropped
  d.DispatchPosted();
  EXPECT_EQ(r.types.size(), 1u);
  d.Reset();
}

TEST(Event, TextEventsCutAtAWholeCharacterAndStayTerminated) {
  std::string ascii(40, 'x');
  Event a = MakeTextEvent(ascii.data(), static_cast<u32>(ascii.size()));
  EXPECT_EQ(std::string(a.Text()), std::string(31, 'x'));
  EXPECT_EQ(a.bytes[39], 0);

  // 30 ASCII bytes then a 3-byte character: it does not fit in 31 and is dropped whole.
  std::string mixed = std::string(30, 'a') + "\xE2\x82\xAC";
  // The text is 33 bytes long; a plain cut at 31 would leave the lone lead byte 0xE2 at the end.
  Event m = MakeTextEvent(mixed.data(), static_cast<u32>(mixed.size()));
  EXPECT_EQ(std::string(m.Text()), std::string(30, 'a'));

  Event k = MakeKeyEvent(EVENT_KEY_DOWN, 292, 3, 0x5);
  EXPECT_EQ(k.GetU16(EventField::kCode), 292);
  EXPECT_EQ(k.GetU8(EventField::kRepeat), 3);
  EXPECT_EQ(k.GetU8(EventField::kFlags), 0x5);
  // Negative values check that the sign survives storage and reading back.
  Event w = MakeMouseWheelEvent(10, -20, -120);
  EXPECT_EQ(w.GetI32(EventField::kX), 10);
  EXPECT_EQ(w.GetI32(EventField::kY), -20);
  EXPECT_EQ(w.GetI32(EventField::kWheel), -120);
  Event g = MakeGamepadEvent(EVENT_GAMEPAD_DOWN, 293, 2, 1);
  EXPECT_EQ(g.GetU16(EventField::kCode), 293);
  EXPECT_EQ(g.GetU32(EventField::kController), 2u);
  EXPECT_EQ(g.GetU8(EventField::kGamepadRepeat), 1);
}

}  // namespace
}  // namespace Core_Events_EventDispatcher_test
