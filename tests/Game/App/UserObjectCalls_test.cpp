// The blueprint downloads over a real loopback link to a back end: the request reaches the user's
// profile object by name with its empty arguments, the answer becomes the downloader's results, and an
// error or a malformed answer fails the download without keeping anything.
#include <gtest/gtest.h>

#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CmdSystem.h"
#include "Game/App/UserObjectCalls.h"
#include "Net/AsyncService.h"
#include "UserObjectPeer.h"

namespace Game_App_UserObjectCalls_test {
using namespace userobjecttest;

namespace {

DictValue Record(const char* name, const char* body, const char* defName) {
  DictValue v;
  Dict& d = v.MakeDict();
  d.SetString("name", name);
  d.GetOrAddDict("design").SetString("body", body);
  d.SetString("defName", defName);
  return v;
}

class UserObjectCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prototest::EnsureSettings();
    ProtoServer::ResetSecondStep();
    Vesnor::async::AsyncService::Init();
    SOInstallIdTextHooks();
    ExplorationBackEnd::Install(nullptr);
    UserBlueprintsCalls::Install(nullptr);
    UserObjectCalls::Install();
  }
  void TearDown() override {
    back.reset();
    ExplorationBackEnd::Install(nullptr);
    UserBlueprintsCalls::Install(nullptr);
    SetObjIDTextHooks(nullptr, nullptr);
    Vesnor::async::AsyncService::Shutdown();
  }
  // The download's outcome once it arrived (UNKNOWN when it never did).
  ErrorCode Download(UserBlueprintsDownloader& d, u64 uid) {
    ResultFuture f = d.Download(uid);
    if (!back->Run([&] { return f.IsReady(); })) return ErrorCode::UNKNOWN;
    return f.Code();
  }
  prototest::ParserScope parser;
  std::unique_ptr<LoopbackBackEnd> back = std::make_unique<LoopbackBackEnd>();
};

TEST_F(UserObjectCallsTest, WithoutAContainerADownloadFailsAtOnce) {
  back.reset();
  UserBlueprintsDownloader d(UserBlueprintsDownloader::kActive);
  ResultFuture f = d.Download(77);
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(f.Code(), ErrorCode::SO_NOT_FOUND);
  EXPECT_FALSE(ExplorationBackEnd::Get()->LocalServicesReady());
  // A container that has no back end to ask answers at once too, instead of waiting for ever.
  CL_SOContainer offline;
  offline.Init();
  UserBlueprintsDownloader later(UserBlueprintsDownloader::kTestDrive);
  ResultFuture g = later.Download(78);
  ASSERT_TRUE(g.IsReady());
  EXPECT_EQ(g.Code(), ErrorCode::SO_NOT_FOUND);
  ResultFuture call = ExplorationBackEnd::Get()->CallUserObject(SOMakeClassId(StringView("KepUser"), 78),
                                                                 "CompleteAdventure", Dict());
  ASSERT_TRUE(call.IsReady());
  EXPECT_EQ(call.Code(), ErrorCode::SO_NOT_FOUND);
}

TEST_F(UserObjectCallsTest, ADownloadAsksTheUsersProfileAndKeepsItsAnswer) {
  ASSERT_TRUE(back->Start(5));
  back->peer.answers["DownloadFavouriteBlueprints"] = [] {
    UserObjectPeer::Answer a;
    DictArray& list = a.value.MakeArray();
    list.Append() = Record("Hunter", "cab", "bp-1");
    list.Append() = Record("Crab", "tracks", "bp-2");
    return a;
  };
  UserBlueprintsDownloader d(UserBlueprintsDownloader::kFavourites);
  ASSERT_EQ(Download(d, 77), ErrorCode::OK);
  ASSERT_EQ(back->peer.calls.size(), 1u);
  const ReceivedCall& call = back->peer.calls[0];
  EXPECT_EQ(call.target, UserBlueprintsDownloader::ProfileObjectId(77)) << "the profile of the user asked for";
  EXPECT_EQ(call.method, "DownloadFavouriteBlueprints");
  EXPECT_EQ(call.params, "{}");
  ASSERT_EQ(d.Results().Size(), 2u);
  EXPECT_STREQ(d.Results()[0].name.c_str(), "Hunter");
  EXPECT_STREQ(d.Results()[0].design.data.GetString("body", ""), "cab");
  EXPECT_EQ(d.Results()[0].defName, SharedString("bp-1"));
  EXPECT_STREQ(d.Results()[1].name.c_str(), "Crab");
  // Asked again for the same user: answered from what is held, no second request.
  ASSERT_EQ(Download(d, 77), ErrorCode::OK);
  EXPECT_EQ(back->peer.calls.size(), 1u);
}

// A reset of the class registry unregisters the user replicas; the next start-up registers them again,
// or the container could make no profile object and the download would never be sent.
TEST_F(UserObjectCallsTest, TheStartUpAfterAClassRegistryResetRegistersTheReplicasAgain) {
  ClassRegistry::Reset();
  ASSERT_EQ(ClassRegistry::FindByName("UserProfile"), nullptr);
  UserObjectCalls::Install();
  EXPECT_NE(ClassRegistry::FindByName("UserProfile"), nullptr);
  ASSERT_TRUE(back->Start(5));
  back->peer.answers["DownloadActiveBlueprint"] = [] {
    UserObjectPeer::Answer a;
    a.value = Record("Solo", "cab", "bp-9");
    return a;
  };
  UserBlueprintsDownloader d(UserBlueprintsDownloader::kActive);
  EXPECT_EQ(Download(d, 77), ErrorCode::OK);
  ASSERT_EQ(back->peer.calls.size(), 1u);
  EXPECT_EQ(back->peer.calls[0].target, UserBlueprintsDownloader::ProfileObjectId(77));
}

TEST_F(UserObjectCallsTest, ErrorsAndMalformedAnswersFailTheDownload) {
  ASSERT_TRUE(back->Start(5));
  struct Case {
    UserBlueprintsDownloader::Mode mode;
    ErrorCode code;     // the back end's answer code
    DictValue value;    // its answer
    ErrorCode expected; // the download's outcome
  };
  Case cases[] = {
      {UserBlueprintsDownloader::kActive, ErrorCode::OK, Record("Solo", "cab", "bp-9"), ErrorCode::OK},
      {UserBlueprintsDownloader::kActive, ErrorCode::TIMEOUT, DictValue(), ErrorCode::TIMEOUT},
      {UserBlueprintsDownloader::kActive, ErrorCode::OK, DictValue::FromInt(5), ErrorCode::PROTO_INVALID_RESPONSE},
      {UserBlueprintsDownloader::kActive, ErrorCode::OK, DictValue(), ErrorCode::PROTO_INVALID_RESPONSE},
      {UserBlueprintsDownloader::kTestDrive, ErrorCode::OK, DictValue(), ErrorCode::OK},
      {UserBlueprintsDownloader::kTestDrive, ErrorCode::OK, Record("Solo", "cab", "bp-9"),
       ErrorCode::PROTO_INVALID_RESPONSE},
      {UserBlueprintsDownloader::kTestDrive, ErrorCode::ACCESS_DENIED, DictValue(), ErrorCode::ACCESS_DENIED},
  };
  // A list with one good record and one without a name: refused whole.
  DictValue halfGood;
  DictArray& list = halfGood.MakeArray();
  list.Append() = Record("Good", "cab", "bp-3");
  list.Append() = Record("", "cab", "bp-4");
  u64 uid = 100;
  auto check = [&](UserBlueprintsDownloader::Mode mode, ErrorCode code, const DictValue& value, ErrorCode expected,
                   size_t kept, int row) {
    back->peer.answers[UserBlueprintsDownloader::MethodOf(mode)] = [code, v = DictValue(value)] {
      UserObjectPeer::Answer a;
      a.code = code;
      a.value = v;
      return a;
    };
    UserBlueprintsDownloader d(mode);
    EXPECT_EQ(Download(d, ++uid), expected) << "row " << row;
    EXPECT_EQ(d.Results().Size(), kept) << "row " << row;
    ASSERT_FALSE(back->peer.calls.empty()) << "row " << row << ": nothing reached the back end";
    EXPECT_EQ(back->peer.calls.back().method, UserBlueprintsDownloader::MethodOf(mode)) << "row " << row;
  };
  int row = 0;
  for (const Case& c : cases) {
    const size_t kept = c.expected == ErrorCode::OK && c.value.IsObject() ? 1u : 0u;
    check(c.mode, c.code, c.value, c.expected, kept, row++);
  }
  check(UserBlueprintsDownloader::kFavourites, ErrorCode::OK, halfGood, ErrorCode::PROTO_INVALID_RESPONSE, 0, row);
}

}  // namespace
}  // namespace Game_App_UserObjectCalls_test
