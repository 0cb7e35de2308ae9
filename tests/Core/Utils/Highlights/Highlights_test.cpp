/*
 * Runs NvHighlights against a table of fake SDK functions and checks three things: which requests
 * reach the SDK, how indices and permissions are translated, and what gets logged. FakeSdk keeps
 * its settings and recordings in static members, so the fixture resets them before each test. A
 * test sets the permissions before Init and the completion code before the request that should
 * receive it, and a TestLog must already be alive when the line it looks for is printed.
 * Completions run inside the request call, so their effects can be checked as soon as it returns.
 * The last test covers GameplayHighlightsRecorder, which needs no SDK.
 */
#include "Core/Utils/Highlights/Highlights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Utils/Highlights/HighlightsRecorder.h"
#include "Core/Utils/Misc/TestLog.h"

namespace Core_Utils_Highlights_Highlights_test {
namespace {

// A stand-in SDK: records the calls and completes each request with a chosen result at once.
struct FakeSdk {
  // Result that Create returns. 0, 1001 and 1002 also hand out the handle.
  static inline i32 createResult = 0;
  // Raw SDK permission for each scope. The index is the scope: 0 is Meta, 1 is Screenshots and 2
  // is Video, as the permission log line shows.
  static inline i32 createPermissions[3] = {0, 0, 0};
  // Code passed to the completion callback of every asynchronous request until a test changes it.
  static inline i32 completion = 0;
  // Names of the SDK functions in the order they were called. Being static, the list outlives the
  // NvHighlights object, so a call made by its destructor can still be checked.
  static inline std::vector<std::string> calls;
  static inline std::vector<u32> lastScopes;
  static inline std::vector<Nvgsdk::HighlightRecord> lastRecords;
  static inline std::vector<Nvgsdk::GroupView> lastViews;
  static inline int logLevel = -1;
  // Only passed around and compared with nothing, never dereferenced in the fake, so any non-null
  // address will do.
  static inline Nvgsdk::Handle* handle = reinterpret_cast<Nvgsdk::Handle*>(0x1000);

  static void Reset() {
    createResult = 0;
    createPermissions[0] = createPermissions[1] = createPermissions[2] = 0;
    completion = 0;
    calls.clear();
    lastScopes.clear();
    lastRecords.clear();
    lastViews.clear();
  }
  // Builds the function table. The lambdas capture nothing and reach their data through the static
  // members, so every table made here shares the same state.
  static Nvgsdk::Api Make() {
    Nvgsdk::Api api{};
    api.AttachLogListener = [](Nvgsdk::LogFn) { calls.push_back("AttachLogListener"); };
    api.SetLogLevel = [](i32 l) { logLevel = l; };
    api.SetListenerLogLevel = [](i32) {};
    api.Create = [](Nvgsdk::Handle** out, const Nvgsdk::CreateParams& p, Nvgsdk::CreateResponse& r) {
      calls.push_back("Create");
      EXPECT_EQ(p.scopeCount, 3u);
      EXPECT_FALSE(p.pollForCallbacks);
      for (int i = 0; i < 3; ++i) r.permissions[i] = createPermissions[i];
      // For any other code the caller's handle stays as it was, which is how a failed creation
      // looks to NvHighlights.
      if (createResult == 0 || createResult == 1001 || createResult == 1002) *out = handle;
      return createResult;
    };
    api.Release = [](Nvgsdk::Handle*) { calls.push_back("Release"); };
    api.RequestPermissionsAsync = [](Nvgsdk::Handle*, const u32* s, u32 n, Nvgsdk::CompletionFn done, void* ctx) {
      calls.push_back("RequestPermissions");
      // Copies the scopes, because the array belongs to the caller and may be gone when the test
      // looks at it.
      lastScopes.assign(s, s + n);
      // Completes before the request returns, so no test has to wait or pump callbacks.
      done(completion, ctx);
    };
    api.ConfigureAsync = [](Nvgsdk::Handle*, const Nvgsdk::ConfigureParams& p, Nvgsdk::CompletionFn done, void* ctx) {
      calls.push_back("Configure");
      lastRecords.assign(p.highlights, p.highlights + p.count);
      done(completion, ctx);
    };
    api.OpenGroupAsync = [](Nvgsdk::Handle*, const Nvgsdk::OpenGroupParams&, Nvgsdk::CompletionFn done, void* ctx) {
      calls.push_back("OpenGroup");
      done(completion, ctx);
    };
    api.CloseGroupAsync = [](Nvgsdk::Handle*, const Nvgsdk::CloseGroupParams&, Nvgsdk::CompletionFn done, void* ctx) {
      calls.push_back("CloseGroup");
      done(completion, ctx);
    };
    api.OpenSummaryAsync = [](Nvgsdk::Handle*, const Nvgsdk::SummaryParams& p, Nvgsdk::CompletionFn done, void* ctx) {
      calls.push_back("OpenSummary");
      lastViews.assign(p.views, p.views + p.count);
      done(completion, ctx);
    };
    api.SetScreenshotHighlightAsync = [](Nvgsdk::Handle*, const Nvgsdk::ScreenshotParams&, Nvgsdk::CompletionFn done,
                                         void* ctx) {
      calls.push_back("Screenshot");
      done(completion, ctx);
    };
    api.SetVideoHighlightAsync = [](Nvgsdk::Handle*, const Nvgsdk::VideoParams&, Nvgsdk::CompletionFn done, void* ctx) {
      calls.push_back("Video");
      done(completion, ctx);
    };
    return api;
  }
};

// Keeps each notification as an (index, state) pair in order of arrival. Separate instances for
// permissions and overlay show which listener was called.
struct RecordingListener final : HighlightsListener {
  std::vector<std::pair<u32, u32>> changes;
  void OnChanged(NvHighlights*, u32 index, u32 state) override { changes.emplace_back(index, state); }
};

// Gives each test a fresh fake. The table is a fixture member because tests pass its address to a
// local NvHighlights, and the fixture outlives that object, including its destructor call to
// Release.
class HighlightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSdk::Reset();
    api = FakeSdk::Make();
  }
  Nvgsdk::Api api;
};

// Uses no fixture, because the default-constructed NvHighlights gets no function table. After the
// failed Init every request must return false, even with otherwise valid arguments, and a second
// Init must not succeed either.
TEST(Highlights, WithoutTheSdkEverythingIsRefused) {
  TestLog log;
  EXPECT_EQ(Nvgsdk::LoadInstalledApi(), nullptr);
  NvHighlights h;
  EXPECT_FALSE(h.Init("Durnvale"));
  EXPECT_TRUE(h.Failed());
  EXPECT_TRUE(log.Has(LOG_WARNING, "NVGSDK: Can't initialize Nvidia Highlights SDK. Error: NVGSDK_ERR_LOAD_LIBRARY"));
  const u32 scopes[] = {0};
  EXPECT_FALSE(h.Init("again"));
  EXPECT_FALSE(h.RequestPermissions(scopes, 1));
  EXPECT_FALSE(h.OpenGroup({"battle", nullptr, 0}));
  EXPECT_FALSE(h.CloseGroup("battle", true));
  HighlightDefinition d{"kill", 0, 0, nullptr, 0};
  EXPECT_FALSE(h.Configure(&d, 1, "en-US"));
  HighlightGroupView v{"battle", 4, 7};
  EXPECT_FALSE(h.OpenSummary(&v, 1));
  EXPECT_FALSE(h.SetScreenshotHighlight("battle", "kill"));
  EXPECT_FALSE(h.SetVideoHighlight("battle", "kill", -5000, 0));
}

TEST_F(HighlightsTest, InitStoresPermissionsAndAcceptsOlderVersions) {
  // 1001 and 1002 are positive results that still come with a handle, so Init has to treat them
  // like 0.
  for (i32 rc : {0, 1001, 1002}) {
    FakeSdk::Reset();
    FakeSdk::createResult = rc;
    FakeSdk::createPermissions[0] = 0;
    FakeSdk::createPermissions[1] = 1;
    FakeSdk::createPermissions[2] = 2;
    TestLog log;
    NvHighlights h(&api);
    EXPECT_TRUE(h.Init("Durnvale")) << rc;
    EXPECT_TRUE(h.Init("Durnvale"));  // a second Init does nothing
    EXPECT_EQ(FakeSdk::logLevel, 1);
    EXPECT_EQ(h.Permission(0), NvHighlights::kGranted);
    EXPECT_EQ(h.Permission(1), NvHighlights::kMustAsk);
    EXPECT_EQ(h.Permission(2), NvHighlights::kDenied);
    EXPECT_TRUE(log.Has(LOG_INFO, "NVGSDK: Highlights initialized"));
    // These are translated values, not the raw ones: raw 1 for Screenshots prints as 2, and raw 2
    // for Video prints as 1.
    EXPECT_TRUE(log.Has(LOG_INFO, "NVGSDK: Permission Meta:0, Screenshots:2, Video:1"));
    EXPECT_EQ(std::count(FakeSdk::calls.begin(), FakeSdk::calls.end(), "Create"), 1);
  }
  EXPECT_EQ(FakeSdk::calls.back(), "Release");  // the destructor releases the handle

  FakeSdk::Reset();
  // A negative result yields no handle, so Init fails and later requests are refused.
  FakeSdk::createResult = -1007;
  TestLog log;
  NvHighlights failed(&api);
  EXPECT_FALSE(failed.Init("Durnvale"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "Error: NVGSDK_ERR_SHADOWPLAY_IR_DISABLED"));
  EXPECT_FALSE(failed.OpenGroup({"g", nullptr, 0}));
}

TEST_F(HighlightsTest, RequestPermissionsAsksOnlyForMustAskScopes) {
  // Must be set before Init, which reads the permissions from the creation response.
  FakeSdk::createPermissions[1] = 1;  // must ask
  NvHighlights h(&api);
  ASSERT_TRUE(h.Init("Durnvale"));
  // Both scopes are already granted, so the call succeeds without reaching the SDK.
  const u32 granted[] = {0, 2};
  EXPECT_TRUE(h.RequestPermissions(granted, 2));
  EXPECT_EQ(std::count(FakeSdk::calls.begin(), FakeSdk::calls.end(), "RequestPermissions"), 0);
  const u32 all[] = {0, 1, 2};
  FakeSdk::completion = -1018;
  TestLog log;
  // True means the request was accepted, not that the user agreed: the completion reports a denial
  // here, and that shows only in the log. Of the scopes 0, 1 and 2, just 1 is sent.
  EXPECT_TRUE(h.RequestPermissions(all, 3));
  EXPECT_EQ(FakeSdk::lastScopes, (std::vector<u32>{1}));
  EXPECT_TRUE(log.Has(LOG_INFO, "NVGSDK::RequestPermissionsAsync: Error: NVGSDK_ERR_PERMISSION_DENIED"));
  // There are three scopes, so a list of four is refused. A null list with a count is refused too,
  // while a count of zero succeeds with nothing to ask.
  const u32 four[] = {0, 1, 2, 0};
  EXPECT_FALSE(h.RequestPermissions(four, 4));
  EXPECT_FALSE(h.RequestPermissions(nullptr, 1));
  EXPECT_TRUE(h.RequestPermissions(all, 0));
}

TEST_F(HighlightsTest, ConfigureAndSummaryTranslateIndices) {
  NvHighlights h(&api);
  ASSERT_TRUE(h.Init("Durnvale"));
  const Nvgsdk::LocalizedText names[] = {{"en-US", "Kill"}};
  // The two numbers are a type index and a significance index. The SDK receives bits instead:
  // "multi" with 3 and 3 becomes type 8 (1 << 3) and significance 16, and "end" with 2 and 6
  // becomes 4 and 1024.
  HighlightDefinition defs[] = {{"kill", 0, 0, names, 1}, {"multi", 3, 3, names, 1}, {"end", 2, 6, names, 1}};
  EXPECT_FALSE(h.Configure(defs, 0, "en-US"));
  EXPECT_FALSE(h.Configure(defs, 3, ""));
  EXPECT_FALSE(h.Configure(nullptr, 3, "en-US"));
  EXPECT_TRUE(h.Configure(defs, 3, "en-US"));
  ASSERT_EQ(FakeSdk::lastRecords.size(), 3u);
  EXPECT_EQ(FakeSdk::lastRecords[0].type, 1u);
  EXPECT_EQ(FakeSdk::lastRecords[1].type, 8u);
  EXPECT_EQ(FakeSdk::lastRecords[1].significance, 16u);
  EXPECT_EQ(FakeSdk::lastRecords[2].type, 4u);
  EXPECT_EQ(FakeSdk::lastRecords[2].significance, 1024u);
  EXPECT_TRUE(FakeSdk::lastRecords[2].userDefaultInterest);

  // In a view, type index 4 and significance index 7 both turn into a filter of 0. The second view
  // uses ordinary indices: type 1 gives 2 and significance 4 gives 256.
  HighlightGroupView views[] = {{"battle", 4, 7}, {"battle", 1, 4}};
  EXPECT_FALSE(h.OpenSummary(views, 0));
  // The same failure code is used for the three requests below. A failed summary is logged as a
  // warning, while failed group calls are logged as information, and all of them still return
  // true.
  FakeSdk::completion = -1009;
  TestLog log;
  EXPECT_TRUE(h.OpenSummary(views, 2));
  EXPECT_EQ(FakeSdk::lastViews[0].typeFilter, 0u);
  EXPECT_EQ(FakeSdk::lastViews[0].significanceFilter, 0u);
  EXPECT_EQ(FakeSdk::lastViews[1].typeFilter, 2u);
  EXPECT_EQ(FakeSdk::lastViews[1].significanceFilter, 256u);
  EXPECT_TRUE(log.Has(LOG_WARNING, "NVGSDK::OpenSummaryAsync: Error: NVGSDK_ERR_GROUP_NOT_FOUND"));
  EXPECT_FALSE(h.OpenGroup({"", nullptr, 0}));
  EXPECT_TRUE(h.OpenGroup({"battle", nullptr, 0}));
  EXPECT_TRUE(log.Has(LOG_INFO, "NVGSDK::OpenGroupAsync: Error: NVGSDK_ERR_GROUP_NOT_FOUND"));
  EXPECT_TRUE(h.CloseGroup("battle", true));
  EXPECT_TRUE(log.Has(LOG_INFO, "NVGSDK::CloseGroupAsync: Error: NVGSDK_ERR_GROUP_NOT_FOUND"));
}

TEST_F(HighlightsTest, HighlightRefusalsAndTheVersionFlag) {
  FakeSdk::createPermissions[2] = 2;  // video denied
  NvHighlights h(&api);
  ASSERT_TRUE(h.Init("Durnvale"));
  // Here the range runs from 0 back to -5000. The next call has a valid range, so only the denied
  // video permission can refuse it.
  EXPECT_FALSE(h.SetVideoHighlight("battle", "kill", 0, -5000));  // end before start
  EXPECT_FALSE(h.SetVideoHighlight("battle", "kill", -5000, 0));  // not granted
  EXPECT_FALSE(h.SetScreenshotHighlight("", "kill"));
  TestLog log;
  FakeSdk::completion = 1003;  // a positive result logs at WARNING, no version flag
  EXPECT_TRUE(h.SetScreenshotHighlight("battle", "kill"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "NVGSDK: Failed to make screenshot highlight. Code: NVGSDK_SUCCESS_PENDING"));
  EXPECT_FALSE(h.VersionError());
  // This code sets a lasting flag: the request that receives it still returns true, but the next
  // one is refused.
  FakeSdk::completion = -1002;
  EXPECT_TRUE(h.SetScreenshotHighlight("battle", "kill"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "NVGSDK: Failed to make screenshot highlight. Code: NVGSDK_ERR_GFE_VERSION"));
  EXPECT_TRUE(h.VersionError());
  EXPECT_FALSE(h.SetScreenshotHighlight("battle", "kill"));
}

TEST_F(HighlightsTest, NotificationsCallListenersOnChangeOnly) {
  NvHighlights h(&api);
  ASSERT_TRUE(h.Init("Durnvale"));
  RecordingListener perms, overlay;
  h.SetPermissionListener(&perms);
  h.SetOverlayListener(&overlay);
  TestLog log;
  // Scope 0 was granted at Init, and raw 0 means granted again, so neither the listener nor the
  // log may see anything.
  Nvgsdk::ScopePermission same[] = {{0, 0}};
  Nvgsdk::Notification n{0, same, 1, 0, false};
  NvHighlights::OnNotification(n, &h);
  EXPECT_TRUE(perms.changes.empty());
  EXPECT_EQ(log.Count(), 0u);
  // Raw 1 for scope 2 translates to 2, and the unknown raw value 7 for scope 1 translates to 3.
  // The listener gets the translated values in the order of the array.
  Nvgsdk::ScopePermission changed[] = {{2, 1}, {1, 7}};
  n.permissions = changed;
  n.permissionCount = 2;
  NvHighlights::OnNotification(n, &h);
  EXPECT_EQ(perms.changes, (std::vector<std::pair<u32, u32>>{{2, 2}, {1, 3}}));
  EXPECT_TRUE(log.Has(LOG_INFO, "NVGSDK: Permission changed Meta:0, Screenshots:3, Video:2"));
  // A notification of kind 1 reports the state of overlay 1. Sending it twice must give one
  // listener call, since the second changes nothing.
  Nvgsdk::Notification o{1, nullptr, 0, 1, true};
  NvHighlights::OnNotification(o, &h);
  NvHighlights::OnNotification(o, &h);
  EXPECT_EQ(overlay.changes, (std::vector<std::pair<u32, u32>>{{1, 1}}));
  EXPECT_TRUE(h.OverlayOpen(1));
}

TEST(HighlightsNames, ResultsAndTranslations) {
  EXPECT_STREQ(NvHighlights::ResultName(0), "NVGSDK_SUCCESS");
  EXPECT_STREQ(NvHighlights::ResultName(1006), "NVGSDK_SUCCESS_LINKED");
  EXPECT_STREQ(NvHighlights::ResultName(-1001), "NVGSDK_ERR_GENERIC");
  // -1033 is the last negative code with a name here, so -1034 checks the edge of the table.
  EXPECT_STREQ(NvHighlights::ResultName(-1033), "NVGSDK_ERR_APP_SETTINGS_WRITE");
  EXPECT_STREQ(NvHighlights::ResultName(-1034), "Unknown code");
  EXPECT_STREQ(NvHighlights::ResultName(1), "Unknown code");
  EXPECT_EQ(NvHighlights::TranslatePermission(0), 0u);
  EXPECT_EQ(NvHighlights::TranslatePermission(1), 2u);
  EXPECT_EQ(NvHighlights::TranslatePermission(2), 1u);
  // Values outside 0 to 2 share the result 3.
  EXPECT_EQ(NvHighlights::TranslatePermission(-4), 3u);
  TestLog log;
  NvHighlights::OnLog(3, "hello");
  NvHighlights::OnLog(1, "careful");
  EXPECT_TRUE(log.Has(LOG_INFO, "NVGSDK: hello"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "NVGSDK: careful"));
}

TEST(HighlightsDeath, TypeIndexOutsideTheTableTraps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Index 4 is accepted in a summary view but must trap when the second argument is false. Index 8
  // lies one past the 7 that a view accepts and traps even with true. The empty pattern matches
  // whatever the dying process prints.
  EXPECT_DEATH(NvHighlights::TypeBits(4, false), "");
  EXPECT_DEATH(NvHighlights::SignificanceBits(8, true), "");
}

}  // namespace

// The recorder records a pending moment once its time has come, in the order the moments came.
TEST(HighlightsRecorder, PendingMomentsAreRecordedWhenTheirTimeHasCome) {
  GameplayHighlightsRecorder recorder;
  for (const GameplayHighlightsRecorder::Moment m : {GameplayHighlightsRecorder::Moment{1, 2.0},
                                                     GameplayHighlightsRecorder::Moment{2, 1.0},
                                                     GameplayHighlightsRecorder::Moment{3, 5.0}})
    recorder.Pending().PushBack(m);
  recorder.Update(0.5);
  EXPECT_TRUE(recorder.Recorded().Empty());
  // Two moments are due by now. The one timed 2.0 was added before the one timed 1.0 and is still
  // recorded first, so insertion order decides and not the time. The moment at 5.0 stays pending.
  recorder.Update(2.0);
  ASSERT_EQ(recorder.Recorded().Size(), 2u);
  EXPECT_EQ(recorder.Recorded()[0].type, 1u);
  EXPECT_EQ(recorder.Recorded()[1].type, 2u);
  ASSERT_EQ(recorder.Pending().Size(), 1u);
  EXPECT_EQ(recorder.Pending()[0].type, 3u);
}
}  // namespace Core_Utils_Highlights_Highlights_test
