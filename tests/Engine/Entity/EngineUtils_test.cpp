#include "Engine/Entity/EngineUtils.h"

#include <string>

#include "EntityTestSupport.h"

namespace entitytest {
namespace {

TEST(ReplicationSettings, SetChannelValue) {
  ReplicationSettings r;
  r.channelCount = 8;
  for (int i = 0; i < 3; ++i) r.channels.PushBack(7);
  EXPECT_FALSE(r.SetChannelValue(5, 0)) << "an absent entry already reads 0";
  EXPECT_EQ(r.channels.Size(), 3u);
  EXPECT_TRUE(r.SetChannelValue(5, 9));
  ASSERT_EQ(r.channels.Size(), 6u);
  EXPECT_EQ(r.channels[3], 0u);
  EXPECT_EQ(r.channels[4], 0u);
  EXPECT_EQ(r.channels[5], 9u);
  EXPECT_FALSE(r.SetChannelValue(5, 9));
  EXPECT_TRUE(r.SetChannelValue(0, 1));
  LogCapture log;
  EXPECT_FALSE(r.SetChannelValue(8, 1));
  EXPECT_FALSE(r.SetChannelValue(-1, 1));
  EXPECT_TRUE(log.Has(LOG_ERROR, "ReplicationSettings. Channel index out of range: index=8, count=8"));
}

TEST(FormatRenderMask, NamesTheMask) {
  struct Case {
    u32 mask;
    const char* text;
  };
  const Case cases[] = {{3, "All"}, {1, "Dynamic"}, {2, "Cinematic"}, {0, ""}, {4, ""}, {7, "All|Dynamic|Cinematic"}};
  for (const Case& c : cases) {
    StaticString512_t text;
    text.Assign(StringView("stale"));
    FormatRenderMask(c.mask, text);
    EXPECT_STREQ(text.c_str(), c.text) << c.mask;
  }
}

TEST(CallbackList, DestroyCallsEachPendingEntryOnce) {
  static std::vector<std::string> calls;
  calls.clear();
  CallbackList list;
  int ctx = 0, a = 1, b = 2;
  list.context = &ctx;
  auto cb = [](void* user, void* context) {
    calls.push_back(std::to_string(*static_cast<int*>(user)) + (context ? "+ctx" : ""));
  };
  list.entries.PushBack({&a, cb, 1});
  list.entries.PushBack({nullptr, nullptr, 2});
  list.entries.PushBack({&b, cb, 3});
  list.Destroy();
  EXPECT_EQ(calls, (std::vector<std::string>{"1+ctx", "2+ctx"}));
  EXPECT_TRUE(list.entries.Empty());
  EXPECT_EQ(list.entries.Capacity(), 0u);
  CallbackList empty;
  empty.entries.PushBack({nullptr, nullptr, 5});
  empty.Destroy();  // nothing to call, no context needed
  CallbackList broken;
  broken.entries.PushBack({&a, nullptr, 1});
  broken.context = &ctx;
  EXPECT_TRAP(broken.Destroy());
}

}  // namespace
}  // namespace entitytest
