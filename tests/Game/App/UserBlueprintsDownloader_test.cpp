// The user blueprints downloader over recording back-end calls whose results the test sets by hand.
#include "Game/App/UserBlueprintsDownloader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CoreStartup.h"
#include "LevelTestSupport.h"

namespace Game_App_UserBlueprintsDownloader_test {
namespace {

// Back-end calls that finish only when the test says so. Each Call adds its method name and a
// promise writer at the same index, so pending[0] answers the first request made, pending[1] the
// second, and a request that was never sent leaves no entry.
class RecordingCalls final : public UserBlueprintsCalls {
 public:
  // The id is recorded even when the object is then reported absent.
  bool HasObject(const SOObjId& id) override {
    ids.push_back(id);
    return present;
  }
  Future<UserBlueprintList> Call(const SOObjId&, const char* method) override {
    methods.emplace_back(method);
    pending.emplace_back();
    return pending.back().GetFuture();
  }
  static UserBlueprintList List(std::initializer_list<const char*> names) {
    UserBlueprintList out;
    for (const char* n : names) {
      UserBlueprint b;
      b.name = String(n);
      out.PushBack(std::move(b));
    }
    return out;
  }
  bool present = true;
  std::vector<SOObjId> ids;
  std::vector<std::string> methods;
  std::vector<PromiseWriter<UserBlueprintList>> pending;
};

class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    calls.pending.reserve(16);  // writers stay in place while the test holds them
    UserBlueprintsCalls::Install(&calls);
  }
  // Uninstalls the calls before the fixture's members are destroyed, so the installed pointer
  // never outlives the object.
  void TearDown() override { UserBlueprintsCalls::Install(nullptr); }
  // A future without a result yet is given a code of its own, so comparing it with OK fails
  // plainly instead of reading a result that isn't there.
  static ErrorCode CodeOf(const ResultFuture& f) { return f.IsReady() ? f.GetResult().Code() : kResultPending; }
  RecordingCalls calls;
};

TEST_F(DownloaderTest, EachModeAsksTheUsersProfileObjectByItsMethod) {
  const struct {
    UserBlueprintsDownloader::Mode mode;
    const char* method;
  } cases[] = {{UserBlueprintsDownloader::kActive, "DownloadActiveBlueprint"},
               {UserBlueprintsDownloader::kFavourites, "DownloadFavouriteBlueprints"},
               {UserBlueprintsDownloader::kTestDrive, "DownloadAllBlueprintsForTestDrive"}};
  for (const auto& c : cases) {
    // A fresh downloader for each row, since one that already holds a user's results answers
    // without asking.
    UserBlueprintsDownloader d(c.mode);
    ResultFuture f = d.Download(77);
    ASSERT_FALSE(calls.methods.empty());
    EXPECT_EQ(calls.methods.back(), c.method);
    EXPECT_EQ(calls.ids.back(), SOMakeClassId(StringView("UserProfile"), 77));
    EXPECT_TRUE(calls.ids.back().IsServerObject());
    const u64 user = calls.ids.back().id64;  // a packed field: copied before the comparison binds it
    EXPECT_EQ(user, 77u);
    EXPECT_EQ(d.GetState(), UserBlueprintsDownloader::kRunning);
    // Setting the value completes the download within this call, so the future and the results can
    // be checked right after it.
    calls.pending.back().SetValue(RecordingCalls::List({"a", "b"}));
    EXPECT_EQ(CodeOf(f), ErrorCode::OK);
    EXPECT_EQ(d.Results().Size(), 2u);
  }
}

TEST_F(DownloaderTest, ASecondCallerWaitsAndLaterCallsAnswerAtOnce) {
  UserBlueprintsDownloader d(UserBlueprintsDownloader::kFavourites);
  ResultFuture first = d.Download(5);
  ResultFuture second = d.Download(5);
  // The second caller joined the request under way, so pending holds a single writer and setting
  // it answers both futures.
  EXPECT_EQ(calls.methods.size(), 1u) << "one request for both";
  EXPECT_FALSE(second.IsReady());
  calls.pending[0].SetValue(RecordingCalls::List({"x"}));
  EXPECT_EQ(CodeOf(first), ErrorCode::OK);
  EXPECT_EQ(CodeOf(second), ErrorCode::OK);
  ResultFuture third = d.Download(5);
  // Ready at once, though the test set no further value: the kept results answer for the same
  // user.
  EXPECT_EQ(CodeOf(third), ErrorCode::OK);
  EXPECT_EQ(calls.methods.size(), 1u);
  ASSERT_EQ(d.Results().Size(), 1u);
  EXPECT_STREQ(d.Results()[0].name.c_str(), "x");
}

TEST_F(DownloaderTest, SwitchingUsersBreaksTheWaitersAndDropsTheLateResult) {
  UserBlueprintsDownloader d(UserBlueprintsDownloader::kActive);
  ResultFuture a = d.Download(1);
  ResultFuture aWaiter = d.Download(1);
  // Asking for another user breaks the waiters of the first at once. The call that started the
  // first download keeps its own future, which is settled only when the back end answers.
  ResultFuture b = d.Download(2);
  EXPECT_EQ(CodeOf(aWaiter), ErrorCode::PROMISE_BROKEN);
  // User 1's answer arrives while user 2's request is still running; it must neither fill the
  // results nor end that run.
  calls.pending[0].SetValue(RecordingCalls::List({"late"}));
  EXPECT_EQ(CodeOf(a), ErrorCode::OK) << "a dropped result finishes quietly";
  EXPECT_EQ(d.Results().Size(), 0u);
  EXPECT_EQ(d.GetState(), UserBlueprintsDownloader::kRunning);
  // Waiters send no request of their own, so index 1 is user 2's call and index 2 will be user
  // 3's.
  calls.pending[1].SetValue(RecordingCalls::List({"b1"}));
  EXPECT_EQ(CodeOf(b), ErrorCode::OK);
  ASSERT_EQ(d.Results().Size(), 1u);
  EXPECT_EQ(d.UserId(), 2u);

  // Reset forgets everything; a result arriving after it is dropped too.
  ResultFuture c = d.Download(3);
  ResultFuture cWaiter = d.Download(3);
  // Reset treats the waiters as a change of user does, but starts no new request, so the state
  // stays idle when the late answer comes.
  d.Reset();
  EXPECT_EQ(CodeOf(cWaiter), ErrorCode::PROMISE_BROKEN);
  calls.pending[2].SetValue(RecordingCalls::List({"c"}));
  EXPECT_EQ(CodeOf(c), ErrorCode::OK);
  EXPECT_EQ(d.GetState(), UserBlueprintsDownloader::kIdle);
  EXPECT_EQ(d.Results().Size(), 0u);
}

// A failure is logged, fails its waiters too and leaves the downloader idle, so the next call asks again.
TEST_F(DownloaderTest, AFailureFailsItsWaitersAndTheNextCallAsksAgain) {
  UserBlueprintsDownloader d(UserBlueprintsDownloader::kTestDrive);
  {
    LogLines log;
    ResultFuture f = d.Download(9);
    ResultFuture waiter = d.Download(9);
    calls.pending[0].SetError(ErrorCode::TIMEOUT);
    EXPECT_EQ(CodeOf(f), ErrorCode::TIMEOUT);
    // The waiter gets the real error, not the broken promise it would get from a change of user.
    EXPECT_EQ(CodeOf(waiter), ErrorCode::TIMEOUT);
    EXPECT_TRUE(log.Has("UserBlueprintsDownloader. Error downloading blueprints: ErrorCode::TIMEOUT.", LOG_ERROR));
  }
  EXPECT_EQ(d.GetState(), UserBlueprintsDownloader::kIdle);
  ResultFuture again = d.Download(9);
  // One request from the failed attempt, whose waiter sent none, and one from this call: a failure
  // isn't kept as an answer.
  EXPECT_EQ(calls.methods.size(), 2u);
  calls.pending[1].SetValue(RecordingCalls::List({"t"}));
  EXPECT_EQ(CodeOf(again), ErrorCode::OK);
  EXPECT_EQ(d.Results().Size(), 1u);

  // No profile object: SO_NOT_FOUND through the same road, with the active form's message.
  calls.present = false;
  UserBlueprintsDownloader active(UserBlueprintsDownloader::kActive);
  LogLines log;
  // The test sets no value or error for this request, so the future can only be ready because
  // HasObject said no.
  ResultFuture missing = active.Download(4);
  EXPECT_EQ(CodeOf(missing), ErrorCode::SO_NOT_FOUND);
  EXPECT_TRUE(log.Has("UserBlueprintsDownloader. Error downloading active blueprint: ErrorCode::SO_NOT_FOUND.", LOG_ERROR));
  EXPECT_EQ(active.GetState(), UserBlueprintsDownloader::kIdle);
}

}  // namespace
}  // namespace Game_App_UserBlueprintsDownloader_test
