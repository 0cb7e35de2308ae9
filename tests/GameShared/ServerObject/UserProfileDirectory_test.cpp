// The profile directory: requests answered at once for users already met, later for users met after
// the request, never for user 0, and broken when the directory is cleared.
#include "GameShared/ServerObject/UserProfileDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace GameShared_ServerObject_UserProfileDirectory_test {
namespace {

struct Answer {
  bool came = false;
  ErrorCode code = ErrorCode::OK;
  std::string nickname, avatar;
};

void Await(Future<UserProfileCard> f, Answer& out) {
  std::move(f).Then([&out](Result<UserProfileCard>& r) {
    out.came = true;
    out.code = r.Code();
    if (r.IsOk()) {
      out.nickname = r.Value().nickname.c_str();
      out.avatar = r.Value().avatar.c_str();
    }
  });
}

TEST(UserProfileDirectory, ARequestForAUserNotMetWaitsUntilHeIs) {
  Answer early, other, late;  // before the directory, whose end breaks what still waits
  UserProfileDirectory d;
  Await(d.Request(42), early);
  Await(d.Request(7), other);
  EXPECT_FALSE(early.came);
  EXPECT_EQ(d.WaitingCount(), 2u);
  d.Publish(42, "Rook", "Falcon");
  ASSERT_TRUE(early.came);
  EXPECT_EQ(early.code, ErrorCode::OK);
  EXPECT_EQ(early.nickname, "Rook");
  EXPECT_EQ(early.avatar, "Falcon");
  EXPECT_FALSE(other.came) << "another user's request still waits";
  EXPECT_EQ(d.WaitingCount(), 1u);

  Await(d.Request(42), late);
  ASSERT_TRUE(late.came) << "a user already met is answered at once";
  EXPECT_EQ(late.nickname, "Rook");
}

TEST(UserProfileDirectory, ALaterMeetingReplacesTheCardAndEmptyNewsIsIgnored) {
  Answer none;
  UserProfileDirectory d;
  d.Publish(5, "Old", "A");
  d.Publish(5, "New", "");
  d.Publish(5, "", "B");  // says nothing of the user
  d.Publish(0, "Nobody", "C");
  const UserProfileCard* card = d.Find(5);
  ASSERT_NE(card, nullptr);
  EXPECT_STREQ(card->nickname.c_str(), "New");
  EXPECT_STREQ(card->avatar.c_str(), "");
  EXPECT_EQ(d.Find(0), nullptr);

  Await(d.Request(0), none);
  ASSERT_TRUE(none.came);
  EXPECT_EQ(none.code, ErrorCode::SO_NOT_FOUND);
  EXPECT_EQ(d.WaitingCount(), 0u);
}

TEST(UserProfileDirectory, ClearingBreaksTheWaitersAndForgetsTheUsers) {
  Answer waiting;
  UserProfileDirectory d;
  d.Publish(9, "Kept", "");
  Await(d.Request(10), waiting);
  d.Clear();
  ASSERT_TRUE(waiting.came);
  EXPECT_EQ(waiting.code, ErrorCode::PROMISE_BROKEN);
  EXPECT_EQ(d.Find(9), nullptr);
  // A user met after the clear is not answered to the broken request again.
  d.Publish(10, "Late", "");
  EXPECT_EQ(waiting.code, ErrorCode::PROMISE_BROKEN);
}

TEST(UserProfileDirectory, AnAnswerMayAskAgainWhileTheWaitersAreAnswered) {
  Answer second, third;
  bool firstCame = false;
  UserProfileDirectory d;
  d.Request(3).Then([&](Result<UserProfileCard>& r) {
    firstCame = r.IsOk();
    Await(d.Request(3), second);  // met by now: answered at once
    Await(d.Request(4), third);   // not met: waits
  });
  d.Publish(3, "Three", "");
  EXPECT_TRUE(firstCame);
  EXPECT_TRUE(second.came);
  EXPECT_FALSE(third.came);
  EXPECT_EQ(second.nickname, "Three");
  EXPECT_EQ(d.WaitingCount(), 1u);
}

}  // namespace
}  // namespace GameShared_ServerObject_UserProfileDirectory_test
