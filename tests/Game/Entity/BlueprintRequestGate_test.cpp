// The blueprint request gate: a burst passes at once, later requests leave one per update at growing
// intervals, a quiet second starts the count again, and releasing fails what waits in order.
#include "Game/Entity/BlueprintRequestGate.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace Game_Entity_BlueprintRequestGate_test {
namespace {
i64 s_now = 0;
i64 Now() { return s_now; }

struct Requests {
  BlueprintRequestGate gate{&Now};
  std::vector<ResultFuture> tickets;
  std::vector<i64> asked;    // when each request was made
  std::vector<i64> granted;  // when each ticket completed OK (-1: not yet)

  void Ask() {
    tickets.push_back(gate.Acquire());
    asked.push_back(s_now);
    granted.push_back(-1);
    Note();
  }
  void Note() {
    for (size_t i = 0; i < tickets.size(); ++i)
      if (granted[i] < 0 && tickets[i].IsReady() && tickets[i].Code() == ErrorCode::OK) granted[i] = s_now;
  }
  // Frames of 10 ms up to `until`, with a request every `every` ms from `from` while before `stop`.
  void Run(i64 from, i64 every, i64 stop, i64 until) {
    for (s_now = from; s_now <= until; s_now += 10) {
      if (s_now < stop && (s_now - from) % every == 0) Ask();
      gate.Update();
      Note();
    }
  }
};
}  // namespace

// Requests every 100 ms after a quiet second: four pass as they come and the fifth waits 50 ms. Every
// request and every grant counts one more quick request, so while requests keep arriving the next gap
// is 250 ms (set when the sixth was queued: 200 ms after it) and then 600 ms. A pause of a second
// starts the burst again.
TEST(BlueprintRequestGate, ABurstPassesThenTheGapsGrowToTheirLimit) {
  Requests r;
  s_now = 5000;
  r.Run(5000, 100, 5000 + 100 * 10, 9000);
  ASSERT_EQ(r.granted.size(), 10u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(r.granted[i], r.asked[i]) << "request " << i << " passes on arrival";
  EXPECT_EQ(r.granted[4] - r.asked[4], 50) << "the fifth waits 50 ms";
  const i64 gaps[] = {250, 600, 600, 600, 600};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(r.granted[5 + i] - r.granted[4 + i], gaps[i]) << "request " << 5 + i;
  EXPECT_EQ(r.gate.Waiting(), 0u);

  // More than a second after the last grant: a new burst passes at once again.
  const i64 quiet = r.granted.back() + 1000;
  r.Run(quiet, 100, quiet + 400, quiet + 400);
  for (size_t i = 10; i < 14; ++i) EXPECT_EQ(r.granted[i], r.asked[i]) << "request " << i;
}

// Within one update at most one ticket leaves, oldest first. Seven requests at once count six quick
// ones; after the first grant (50 ms, set by the fifth) the count of seven gives 400 ms, then 600.
TEST(BlueprintRequestGate, OneTicketLeavesPerUpdateInOrder) {
  Requests r;
  s_now = 20000;
  for (int i = 0; i < 7; ++i) r.Ask();  // all in the same millisecond
  EXPECT_EQ(r.gate.Waiting(), 3u);
  s_now += 50;
  r.gate.Update();
  r.gate.Update();
  r.Note();
  EXPECT_EQ(r.gate.Waiting(), 2u);
  EXPECT_EQ(r.granted[4], s_now);
  EXPECT_EQ(r.granted[5], -1);
  EXPECT_EQ(r.gate.NextMs(), s_now + 400);
  r.Run(s_now + 10, 1000000, 0, s_now + 2000);
  EXPECT_EQ(r.granted[5] - r.granted[4], 400);
  EXPECT_EQ(r.granted[6] - r.granted[5], 600);
}

// Releasing fails the three waiting tickets in queue order and resets the counters: the next request
// passes at once.
TEST(BlueprintRequestGate, ReleaseAllFailsTheQueueInOrderAndStartsAgain) {
  BlueprintRequestGate gate(&Now);
  s_now = 40000;
  std::vector<ResultFuture> passed;
  for (int i = 0; i < 4; ++i) passed.push_back(gate.Acquire());
  std::vector<std::pair<int, ErrorCode>> heard;
  for (int i = 0; i < 3; ++i)
    gate.Acquire().Then([&heard, i](Result<DictValue>& result) { heard.emplace_back(i, result.Code()); });
  EXPECT_EQ(gate.Waiting(), 3u);
  EXPECT_TRUE(heard.empty());
  gate.ReleaseAll();
  EXPECT_EQ(heard, (std::vector<std::pair<int, ErrorCode>>{
                       {0, ErrorCode::GENERIC}, {1, ErrorCode::GENERIC}, {2, ErrorCode::GENERIC}}));
  for (const ResultFuture& f : passed) EXPECT_EQ(f.Code(), ErrorCode::OK);
  EXPECT_EQ(gate.Waiting(), 0u);
  EXPECT_EQ(gate.NextMs(), 0);
  s_now += 1;
  ResultFuture next = gate.Acquire();
  EXPECT_TRUE(next.IsReady());
  EXPECT_EQ(next.Code(), ErrorCode::OK);
}
}  // namespace Game_Entity_BlueprintRequestGate_test
