// Network start-up and the shared utilities: token splitting, the machine hash, value conversion, the
// network log, the reflected timer record, and Init/Update/Shutdown with their hooks.
#include "Net/NetStartup.h"
#include "Net/NetLog.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

#include "Core/Containers/Hash.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Logging/LogSink.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Types/Dict.h"
#include "Net/AsyncService.h"
#include "Net/CachingFileDownloader.h"
#include "Net/NetTestSupport.h"

namespace Net_NetStartup_test {
namespace {

// Checks the network start-up code and its helpers, mostly through tables of inputs and expected
// results. The helpers here turn token lists into plain strings and build adapter records, so that
// the cases stay short. The log and start-up tests replace process-wide state, the logger's sink
// and the service hooks, and put it back before they end. The start-up test drives Init, Update
// and Shutdown in turn while its hooks append to one shared call list, whose final order is the
// main check.
std::vector<std::string> Tokens(const std::string& text, const char* separators, u32 limit) {
  Net::TokenList list;
  Net::SplitTokens(StringView(text.c_str(), u32(text.size())), CharSet(separators), limit, list);
  std::vector<std::string> out;
  for (u32 i = 0; i < list.count; ++i) out.emplace_back(list.tokens[i]);
  return out;
}

TEST(SplitTokens, QuotesSeparatorsAndLimits) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    const char* separators;
    u32 limit;
    V expected;
  };
  std::string forty;
  V firstThirtyTwo;
  // The forty words take 150 characters, far below the limit of 2048, so it is the token cap that
  // cuts the list.
  for (int i = 0; i < 40; ++i) {
    forty += "w" + std::to_string(i) + " ";
    if (i < 32) firstThirtyTwo.push_back("w" + std::to_string(i));
  }
  // In the case with limit 8, "first " uses six characters, which leaves "se" of the second word.
  const Case cases[] = {
      {forty, " ", 2048, firstThirtyTwo},                   // at most 32 tokens
      {"a;'b;c';d", ";", 1024, V{"a", "b;c", "d"}},         // a quoted separator stays inside
      {"x;\"unclosed;y", ";", 1024, V{"x", "unclosed;y"}},  // an unmatched quote runs to the end
      {";;a;;b;", ";", 1024, V{"a", "b"}},                  // runs of separators are skipped
      {"ab'cd'ef", ";", 1024, V{"ab", "cd", "ef"}},         // an unquoted token ends at a quote
      {"first second third", " ", 8, V{"first", "se"}},     // only the first `limit` characters
      {"", " ", 2048, V{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Tokens(c.text, c.separators, c.limit), c.expected);
  }
}

TEST(SplitTokens, OffsetsPointIntoTheText) {
  const std::string text = "ab  'c d' e";
  Net::TokenList list;
  Net::SplitTokens(StringView(text.c_str(), u32(text.size())), CharSet(" "), 2048, list);
  // Stops the test here if the count is wrong, since the offsets below are meaningful only for
  // tokens that were found.
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.offsets[0], 0u);
  EXPECT_EQ(list.offsets[1], 5u);  // the first character inside the quotes
  EXPECT_EQ(list.offsets[2], 10u);
}

// The bytes are copied without a bounds check, so the list has to fit the record's array; the
// callers here pass six bytes or none.
Net::AdapterAddress Adapter(u16 type, std::vector<u8> bytes) {
  Net::AdapterAddress a;
  a.hardwareType = type;
  a.length = u8(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) a.bytes[i] = bytes[i];
  return a;
}

TEST(MacHash, EthernetAdaptersOnly) {
  const Net::AdapterAddress eth = Adapter(1, {0x02, 0xfc, 0x00, 0x00, 0x00, 0x01});
  const Net::AdapterAddress wifi = Adapter(1, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  // 772 is the hardware type Linux gives loopback and 65534 the one for devices without a
  // link-layer header; Ethernet is 1, which Wi-Fi adapters report as well.
  const Net::AdapterAddress loopback = Adapter(772, {0, 0, 0, 0, 0, 0});
  const Net::AdapterAddress tunnel = Adapter(65534, {});
  // The expected values use the same seed and length as the code under test; changing the seed
  // there changes every machine's hash and must be matched here and in the interface test below.
  const u32 ethHash = MurmurHash2(eth.bytes, 6, 0x70345);
  const u32 wifiHash = MurmurHash2(wifi.bytes, 6, 0x70345);
  struct Case {
    std::vector<Net::AdapterAddress> list;
    u32 expected;
    const char* why;
  };
  const Case cases[] = {
      {{eth}, ethHash, "one Ethernet adapter"},
      {{eth, loopback, tunnel}, ethHash, "loopback and tunnels take no part"},
      {{eth, wifi}, ethHash ^ wifiHash, "adapters combine by exclusive or"},
      {{loopback}, 0, "no adapter of the kinds"},
      {{}, 0, "no adapter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(u32(Net::MacHashOf(c.list.data(), u32(c.list.size()))), c.expected);
  }
}

// The machine's own value, checked against the system's interface list read another way.
TEST(MacHash, MatchesTheSystemInterfaces) {
  // Zero is the neutral start for exclusive or, and also the result when no interface counts.
  u32 expected = 0;
  DIR* dir = opendir("/sys/class/net");
  ASSERT_NE(dir, nullptr);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/sys/class/net/") + e->d_name;
    std::ifstream typeFile(base + "/type"), addressFile(base + "/address");
    int type = 0;
    std::string address;
    // An interface whose type or address cannot be read is skipped, like those that are not
    // Ethernet.
    if (!(typeFile >> type) || !(addressFile >> address) || type != 1) continue;
    std::vector<u8> bytes;
    // Steps over two hex digits and a colon at a time: "02:fc:00:00:00:01" has 17 characters, so i
    // runs 0, 3, up to 15 and gives six bytes. The condition amounts to i < address.size().
    for (size_t i = 0; i + 1 < address.size() + 1; i += 3)
      bytes.push_back(u8(std::stoi(address.substr(i, 2), nullptr, 16)));
    // Exclusive or does not depend on order, so the order in which readdir lists the interfaces
    // does not matter.
    expected ^= MurmurHash2(bytes.data(), u32(bytes.size()), 0x70345);
  }
  closedir(dir);
  EXPECT_EQ(u32(Net::GetMyMacHash()), expected);
}

TEST(DictValueToInt64, Conversions) {
  struct Case {
    DictValue value;
    i64 expected;
  };
  // Floats are cut toward zero, so -2.9 gives -2 and not -3. The value 1 << 40 does not fit 32
  // bits and would expose a narrowing on the way, and an empty value gives 0.
  Case cases[] = {
      {DictValue::FromString(StringView("-12")), -12},
      {DictValue::FromFloat(2.9f), 2},
      {DictValue::FromFloat(-2.9f), -2},
      {DictValue::FromBool(true), 1},
      {DictValue::FromInt(i64(1) << 40), i64(1) << 40},
      {DictValue(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Net::DictValueToInt64(c.value), c.expected);
}

// Records of the "net" logger, caught by a sink of the test.
struct CatchSink : LogSinkBase {
  std::vector<std::string> messages;
  std::vector<std::string> files;
  std::vector<u32> lines;
  // Files and lines grow with each record, but messages only with a "msg" field, so the same index
  // means the same record only while each record carries exactly one.
  void Write(const LogRecord& record, const Logger&) override {
    KeyValueBuffer::Entry e;
    for (u32 at = 0; record.fields.Next(at, e);) {
      if (std::string(e.key.ptr, e.key.len) == "msg") messages.emplace_back(e.value.ptr, e.value.len);
    }
    files.emplace_back(record.location.file, record.location.fileLength);
    lines.push_back(record.location.line);
  }
};

TEST(NetLog, FormatsCutsAndKeepsThePlace) {
  CatchSink sink;
  Net::NetLogger.SetSink(&sink);
  Net::NetLog("src/Net/CachingFileDownloader", 42, "used cache file '%s' (%d)", "a/b", 7);
  const std::string longText(5000, 'z');
  Net::NetLog("here", 1, "%s", longText.c_str());
  // The sink is a local object, so it is detached before the first ASSERT, which could leave the
  // test early and let the logger keep a dangling pointer.
  Net::NetLogger.SetSink(nullptr);
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[0], "used cache file 'a/b' (7)");
  EXPECT_EQ(sink.files[0], "src/Net/CachingFileDownloader");
  EXPECT_EQ(sink.lines[0], 42u);
  EXPECT_EQ(sink.messages[1], std::string(2047, 'z'));  // 2048 bytes with the terminator
}

TEST(ServerTimer, IsAReflectedRecord) {
  TypeInfo* t = TypeRegistry::Global().FindByName(StringView("ServerTimer"));
  ASSERT_NE(t, nullptr);
  // Compares type pointers, so the field must refer to the very entry that the registry returns
  // for that name.
  EXPECT_EQ(t->Field(0).type, TypeRegistry::Global().FindByName(StringView("int64_t")));
  EXPECT_EQ(t->Hash(), 0xE19468DEC4FBDCBAull);  // the name id other processes know the record by
}

// Init starts the socket service and hands the cache folder to the downloader; Update polls; Shutdown
// takes it down in order. The services of higher layers are reached through their hooks.
std::vector<std::string> g_calls;

TEST(NetStartup, InitUpdateShutdown) {
  NetTest::EnsureConsoleRegistry();
  Net::NetServiceHooks& hooks = Net::ServiceHooks();
  // A copy, while hooks is a reference to the live table; the last line of the test writes the
  // copy back.
  const Net::NetServiceHooks saved = hooks;
  g_calls.clear();
  hooks.startHttpClient = [] {
    g_calls.push_back("http-start");
    return true;
  };
  hooks.destroyHttpClient = [] { g_calls.push_back("http-destroy"); };
  hooks.updateHttpClient = [] { g_calls.push_back("http-update"); };
  hooks.stopClusterTools = [] { g_calls.push_back("cluster-stop"); };
  // Static, so that the hook lambda can read it without a capture. The separate assignment sets it
  // again if the test is repeated in one process.
  static bool beaconRunning;
  beaconRunning = true;
  hooks.echoBeaconRunning = [] { return beaconRunning; };
  hooks.echoBeaconDone = [] { return false; };
  hooks.echoBeaconPoll = [] { g_calls.push_back("beacon-poll"); };
  hooks.echoBeaconDump = [] { g_calls.push_back("beacon-dump"); };

  NetTest::TempDir home;
  // The folder must be in the environment before InitUserPaths reads it, and the paths must be set
  // before Init, which passes the cache folder on to the downloader.
  setenv("DURNVALE_USER_DIR", home.Path().c_str(), 1);
  Platform::InitUserPaths();
  ASSERT_TRUE(Net::Init());
  EXPECT_TRUE(Net::IsInited());
  EXPECT_NE(Vesnor::async::AsyncService::Get(), nullptr);
  EXPECT_EQ(Net::RouteTracerRunRequest().load(), 1);
  const StringView folderView = CachingFileDownloader::Folder();
  // Copied into a string so the check does not hang on the downloader's own storage.
  const std::string folder(folderView.ptr, folderView.len);
  EXPECT_EQ(folder, home.Path() + "/cache");
  int deferred = 0;
  // With a delay of 0 the callback is due at once, yet it runs only when the Update below polls
  // the service.
  Vesnor::async::AsyncService::Defer([&] { ++deferred; }, 0);
  Net::Update();
  EXPECT_EQ(deferred, 1);
  // From here the beacon reports that it has stopped, so the next Update dumps instead of polling.
  beaconRunning = false;
  Net::Update();
  Net::Update();  // the dump comes once, on the first frame after the worker stopped
  Net::Shutdown();
  EXPECT_FALSE(Net::IsInited());
  EXPECT_EQ(Vesnor::async::AsyncService::Get(), nullptr);
  EXPECT_EQ(CachingFileDownloader::Folder().len, 0u);
  // Init destroys any client before it starts one, which gives the first two entries. The three
  // Updates add http-update with a poll, http-update with the dump, then http-update alone.
  // Shutdown stops the cluster tools before it destroys the client.
  const std::vector<std::string> expected = {"http-destroy", "http-start",   "http-update",
                                             "beacon-poll",  "http-update",  "beacon-dump",
                                             "http-update",  "cluster-stop", "http-destroy"};
  EXPECT_EQ(g_calls, expected);
  Net::Update();  // nothing once stopped
  EXPECT_EQ(g_calls.size(), expected.size());
  hooks = saved;
}

}  // namespace
}  // namespace Net_NetStartup_test
