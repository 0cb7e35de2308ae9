// A user's contest tickets leave the count only on a successful answer.
#include <gtest/gtest.h>

#include "GameShared/ServerObject/SOContestTickets.h"
#include "GameShared/ServerObject/SOJamBrawlContestMessages.h"

namespace GameShared_ServerObject_SOContestTickets_test {
namespace {

i64 CountIn(const ProtoMsgPtr& m) { return static_cast<const ContestProto::SubmitTickets&>(*m).ticketsCount; }

}  // namespace

TEST(ContestTickets, TakenOnlyWhenTheServiceAccepts) {
  struct Case {
    ErrorCode answer;
    i64 heldAfter;
  } cases[] = {
      {ErrorCode::OK, 0},
      {ErrorCode::GENERIC, 5},                // a failed send or an answer without an outcome
      {ErrorCode::CONTEST_NOT_AVAILABLE, 5},  // a refusal
  };
  for (const Case& c : cases) {
    ContestTickets tickets(5);
    ProtoMsgPtr m = tickets.BeginSubmit(SharedString("spring"), 7, SharedString("guid"));
    ASSERT_TRUE(m);
    const auto& body = static_cast<const ContestProto::SubmitTickets&>(*m);
    EXPECT_EQ(body.ticketsCount, 5);
    EXPECT_EQ(body.uid, 7);
    EXPECT_EQ(body.contest, SharedString("spring"));
    EXPECT_EQ(tickets.Held(), 5);  // still the user's while on their way
    tickets.FinishSubmit(5, c.answer);
    EXPECT_EQ(tickets.Held(), c.heldAfter) << i32(c.answer);
    EXPECT_EQ(tickets.Available(), c.heldAfter);
  }
}

TEST(ContestTickets, NothingToSendAndNoTicketCountedTwice) {
  ContestTickets none;
  EXPECT_FALSE(none.BeginSubmit(SharedString("c"), 1, SharedString()));

  ContestTickets tickets(3);
  ProtoMsgPtr first = tickets.BeginSubmit(SharedString("c"), 1, SharedString());
  ASSERT_TRUE(first);
  // While the first request waits, a second one carries only what came since.
  EXPECT_FALSE(tickets.BeginSubmit(SharedString("c"), 1, SharedString()));
  tickets.Add(2);
  ProtoMsgPtr second = tickets.BeginSubmit(SharedString("c"), 1, SharedString());
  ASSERT_TRUE(second);
  EXPECT_EQ(CountIn(second), 2);
  tickets.FinishSubmit(CountIn(second), ErrorCode::GENERIC);
  EXPECT_EQ(tickets.Available(), 2);
  tickets.FinishSubmit(CountIn(first), ErrorCode::OK);
  EXPECT_EQ(tickets.Held(), 2);

  // An answer for more than is on its way changes nothing.
  tickets.FinishSubmit(9, ErrorCode::OK);
  EXPECT_EQ(tickets.Held(), 2);
}
}  // namespace GameShared_ServerObject_SOContestTickets_test
