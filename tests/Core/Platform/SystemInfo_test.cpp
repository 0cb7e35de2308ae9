/*
 * Checks the queries about the machine and the process: kernel version, processor topology, memory
 * use, tracer, keyboard language, clipboard and on-screen keyboard. Parsers are fed fixed text or
 * a fake sysfs tree in a temporary directory, while the live queries are compared with what the
 * system itself reports. Device and keyboard hooks are process-wide slots holding a function and a
 * user pointer, so the tests that fill them also empty them.
 */
#include "Core/Platform/SystemInfo.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Platform/Input.h"
#include "Core/Platform/PlatformTestSupport.h"

namespace Core_Platform_SystemInfo_test {
namespace {

TEST(SystemInfo, KernelReleaseParsing) {
  struct Case {
    const char* text;
    bool ok;
    u32 major, minor, build;
  };
  const Case cases[] = {{"6.1.0-18-amd64", true, 6, 1, 0},
                        {"5.15.153.1-microsoft-standard", true, 5, 15, 153},
                        {"4", true, 4, 0, 0},
                        {"6.8", true, 6, 8, 0},
                        {"x6.1", false, 0, 0, 0},
                        {"", false, 0, 0, 0}};
  for (const Case& c : cases) {
    // Declared inside the loop so that a failed parse shows the zeros of a fresh record and not
    // the numbers of the previous case.
    OsVersionInfo v;
    EXPECT_EQ(OsVersionInfo::ParseRelease(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.build, c.build) << c.text;
  }
  OsVersionInfo none;
  EXPECT_FALSE(OsVersionInfo::ParseRelease(nullptr, none));
  EXPECT_GT(OsVersionInfo::Get().major, 0u);  // this machine runs some Linux kernel
}

// A fake sysfs tree: cpus 0-3 online, two cores with two threads each, one package; cpu 4 offline.
class FakeSysfs : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/durn_sysfsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void Write(const std::string& rel, const std::string& text) {
    std::string path = root + "/" + rel;
    // Creates each parent directory by cutting the path at every slash past the root. The result
    // of mkdir is ignored because most parents exist from earlier calls.
    for (size_t i = root.size() + 1; i < path.size(); ++i)
      if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    // Opening for writing truncates, so a second Write to the same path replaces the contents; the
    // tests use this to change the online list and move a cpu.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  void Cpu(u32 n, u32 core, u32 package) {
    std::string base = "devices/system/cpu/cpu" + std::to_string(n) + "/topology/";
    Write(base + "core_id", std::to_string(core) + "\n");
    Write(base + "physical_package_id", std::to_string(package) + "\n");
  }
  std::string root;
};

TEST_F(FakeSysfs, TopologyCountsThreadsCoresAndPackages) {
  // Cpus 0 and 2 share core 0 and cpus 1 and 3 share core 1, giving four threads on two cores. Cpu
  // 4 has topology files but is not in this list, so its core 2 must not count.
  Write("devices/system/cpu/online", "0-3\n");
  Cpu(0, 0, 0);
  Cpu(1, 1, 0);
  Cpu(2, 0, 0);
  Cpu(3, 1, 0);
  Cpu(4, 2, 0);  // not online
  CpuTopology t;
  ASSERT_TRUE(CpuTopology::QueryFrom(root.c_str(), t));
  EXPECT_EQ(t.logicalProcessors, 4u);
  EXPECT_EQ(t.cores, 2u);
  EXPECT_EQ(t.packages, 1u);
  EXPECT_EQ(t.processorGroups, 1u);

  // Two packages with the same core ids are different cores.
  Write("devices/system/cpu/online", "0-1,3\n");
  // Cpus 0, 1 and 3 now all have core id 0 but sit in packages 0, 1 and 2. Cores must be told
  // apart by package and core id together, or this would count one core instead of three. The list
  // "0-1,3" also mixes a range with a single number.
  Cpu(1, 0, 1);
  Cpu(3, 0, 2);
  ASSERT_TRUE(CpuTopology::QueryFrom(root.c_str(), t));
  EXPECT_EQ(t.logicalProcessors, 3u);
  EXPECT_EQ(t.cores, 3u);
  EXPECT_EQ(t.packages, 3u);
}

// Processors the process may not run on are not counted, nor are the cores they alone make up.
TEST_F(FakeSysfs, TopologyOfTheUsableProcessors) {
  Write("devices/system/cpu/online", "0-7\n");
  // The core id is the cpu number modulo 4, so cpus 0 and 4 are the two threads of core 0.
  for (u32 cpu = 0; cpu < 8; ++cpu) Cpu(cpu, cpu % 4, 0);  // four cores of two threads each
  const struct {
    std::vector<u32> allowed;
    u32 logical, cores;
    bool ok;
  } cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7}, 8, 4, true},
      {{0, 4}, 2, 1, true},    // both threads of one core
      {{0, 1, 2}, 3, 3, true}, // one thread each of three cores
      {{9, 12}, 0, 0, false},  // none of them online
  };
  for (const auto& c : cases) {
    CpuSet allowed;
    for (u32 cpu : c.allowed) allowed.Add(cpu);
    CpuTopology t;
    // The optional third argument limits the count to cpus that are both online and allowed. When
    // none is left the query fails and the counts stay 0.
    EXPECT_EQ(CpuTopology::QueryFrom(root.c_str(), t, &allowed), c.ok) << c.allowed.size();
    EXPECT_EQ(t.logicalProcessors, c.logical) << c.allowed.size();
    EXPECT_EQ(t.cores, c.cores) << c.allowed.size();
  }
}

// The process's own mask is what the topology of the usable processors counts.
TEST(CpuSet, TheUsableSetIsTheAffinityMask) {
  cpu_set_t mask;
  // A pid of 0 asks for the calling thread's own mask.
  ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
  CpuSet usable;
  ASSERT_TRUE(CpuSet::Usable(usable));
  u32 count = 0;
  for (u32 cpu = 0; cpu < CpuSet::kMax; ++cpu) {
    // The size check comes first, so the mask is not asked about a cpu number it has no bit for.
    EXPECT_EQ(usable.Has(cpu), cpu < CPU_SETSIZE && CPU_ISSET(cpu, &mask) != 0) << cpu;
    count += usable.Has(cpu);
  }
  CpuTopology t;
  ASSERT_TRUE(CpuTopology::QueryUsable(t));
  EXPECT_EQ(t.logicalProcessors, count);
  EXPECT_LE(t.cores, t.logicalProcessors);
}

// A missing online list and one that cannot be parsed both fail, instead of being reported as a
// machine with no processors.
TEST_F(FakeSysfs, TopologyFailsWithoutAnOnlineList) {
  CpuTopology t;
  EXPECT_FALSE(CpuTopology::QueryFrom(root.c_str(), t));
  EXPECT_EQ(t.logicalProcessors, 0u);
  Write("devices/system/cpu/online", "garbage\n");
  EXPECT_FALSE(CpuTopology::QueryFrom(root.c_str(), t));
}

TEST(SystemInfo, ProcessorCountsOfThisMachine) {
  CpuTopology t;
  ASSERT_TRUE(CpuTopology::Query(t));
  EXPECT_EQ(t.logicalProcessors, static_cast<u32>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_GE(t.logicalProcessors, t.cores);
  u32 logical = 0, cores = 0;
  EXPECT_TRUE(GetProcessorCounts(logical, cores));
  EXPECT_EQ(logical, t.logicalProcessors);
  EXPECT_EQ(cores, t.cores);
}

// Zero is the answer for "no tracer", for a missing line and for null text alike, so a caller
// cannot tell these apart.
TEST(SystemInfo, TracerPidLine) {
  EXPECT_EQ(ParseTracerPid("Name:\tx\nState:\tR\nTracerPid:\t0\nUid:\t0\n"), 0u);
  EXPECT_EQ(ParseTracerPid("Name:\tx\nTracerPid:\t4711\n"), 4711u);
  EXPECT_EQ(ParseTracerPid("Name:\tx\n"), 0u);
  EXPECT_EQ(ParseTracerPid(nullptr), 0u);
}

TEST(SystemInfo, MemoryLinesAndTheProcessOwn) {
  // The number is found by its label, whatever the line order, and the tabs and spaces before it
  // are skipped. Values stay in kB as written, and an absent label gives 0.
  const char* status = "Name:\tx\nVmHWM:\t  204800 kB\nVmRSS:\t  102400 kB\n";
  EXPECT_EQ(ParseStatusNumber(status, "VmRSS:"), 102400u);
  EXPECT_EQ(ParseStatusNumber(status, "VmHWM:"), 204800u);
  EXPECT_EQ(ParseStatusNumber(status, "VmSwap:"), 0u);
  u64 resident = 0, peak = 0;
  ASSERT_TRUE(GetProcessMemory(resident, peak));
  EXPECT_GT(resident, 0u);
  EXPECT_GE(peak, resident);
}

TEST(SystemInfo, HooksAnswerFalseUntilInstalled) {
  EXPECT_FALSE(IsHandheldDevice());
  EXPECT_FALSE(IsConsolePlatform());
  // A lambda without captures is needed to convert to a plain function pointer, so its state
  // travels through the user pointer and must live as long as the hook is installed.
  static bool answer = true;
  SetHandheldQuery([](void* u) { return *static_cast<bool*>(u); }, &answer);
  EXPECT_TRUE(IsHandheldDevice());
  SetHandheldQuery(nullptr, nullptr);
  EXPECT_FALSE(IsHandheldDevice());
}

TEST(PlatformInput, KeyboardLanguageFromLocale) {
  struct Case {
    const char* locale;
    const char* language;
  };
  // The language is the part before the first underscore, dot or at sign, in upper case. "C" and
  // "POSIX" name no language and give an empty string, as does "e1_US" because of its digit.
  const Case cases[] = {{"en_US.UTF-8", "EN"}, {"de_DE", "DE"},    {"fil_PH.UTF-8", "FIL"},
                        {"ru", "RU"},          {"sr@latin", "SR"}, {"C", ""},
                        {"POSIX", ""},         {"C.UTF-8", ""},    {"", ""},
                        {nullptr, ""},         {"e1_US", ""}};
  for (const Case& c : cases)
    EXPECT_STREQ(KeyboardLanguageFromLocale(c.locale).c_str(), c.language) << (c.locale ? c.locale : "(null)");

  ResetPlatformState();
  Platform::Headless().SetLocaleOverride("fr_FR.UTF-8");
  EXPECT_STREQ(GetKeyboardLayoutLanguage().c_str(), "FR");
  Platform::Headless().SetLocaleOverride(nullptr);  // back to LC_ALL, then LANG
  // An empty LC_ALL counts as not set, so LANG decides here. Once LC_ALL holds a value it wins
  // over LANG, which still says "ja_JP".
  setenv("LC_ALL", "", 1);
  setenv("LANG", "ja_JP.UTF-8", 1);
  EXPECT_STREQ(GetKeyboardLayoutLanguage().c_str(), "JA");
  setenv("LC_ALL", "ko_KR", 1);
  EXPECT_STREQ(GetKeyboardLayoutLanguage().c_str(), "KO");
  unsetenv("LC_ALL");
  unsetenv("LANG");
  EXPECT_TRUE(GetKeyboardLayoutLanguage().Empty());
}

TEST(PlatformInput, ClipboardIsProcessLocalAndRefusesWhenUnavailable) {
  ResetPlatformState();
  EXPECT_TRUE(Clipboard::SetText("car design #42"));
  char buf[64];
  // The returned length leaves out the terminator. That is why a buffer of 4 bytes yields 3
  // characters further down: one byte is kept for the terminating zero.
  EXPECT_EQ(Clipboard::GetText(buf, sizeof(buf)), 14u);
  EXPECT_STREQ(buf, "car design #42");
  EXPECT_EQ(Clipboard::GetText(buf, 4), 3u);  // cut to the caller's buffer
  EXPECT_STREQ(buf, "car");

  Platform::Headless().SetClipboardAvailable(false);
  EXPECT_FALSE(CopyToClipboard("lost"));
  Platform::Headless().SetClipboardAvailable(true);
  Clipboard::GetText(buf, sizeof(buf));
  EXPECT_STREQ(buf, "car design #42");  // the old contents stay
}

TEST(PlatformInput, OnScreenKeyboardSlots) {
  KeyboardRequest request;
  request.inputKind = KEYBOARD_INPUT_PASSWORD;
  request.maxCharacters = 16;
  // With no provider installed the request is refused and the completion callback is not needed.
  EXPECT_FALSE(ShowOnScreenKeyboard(request));
  EXPECT_FALSE(IsOnScreenKeyboardWanted());
  DismissOnScreenKeyboard();  // no provider: nothing

  // The providers reach this local through their user pointer, so the slots must be emptied before
  // the test returns.
  struct State {
    u32 kind = 0;
    int dismissed = 0;
  } state;
  SetShowKeyboardProvider(
      [](void* u, const KeyboardRequest& r) {
        static_cast<State*>(u)->kind = r.inputKind;
        // The callback is optional and here runs before ShowOnScreenKeyboard returns, which is why
        // the entered text can be checked right after the call.
        if (r.onComplete) r.onComplete(r.completeUser, "hunter2");
        return true;
      },
      &state);
  SetDismissKeyboardProvider([](void* u) { ++static_cast<State*>(u)->dismissed; }, &state);
  SetKeyboardWantedQuery([](void*) { return true; }, nullptr);
  std::string entered;
  request.onComplete = [](void* u, StringView text) { *static_cast<std::string*>(u) = std::string(text.sv()); };
  request.completeUser = &entered;
  EXPECT_TRUE(ShowOnScreenKeyboard(request));
  EXPECT_EQ(state.kind, u32(KEYBOARD_INPUT_PASSWORD));
  EXPECT_EQ(entered, "hunter2");
  DismissOnScreenKeyboard();
  EXPECT_EQ(state.dismissed, 1);
  EXPECT_TRUE(IsOnScreenKeyboardWanted());
  SetShowKeyboardProvider(nullptr, nullptr);
  SetDismissKeyboardProvider(nullptr, nullptr);
  SetKeyboardWantedQuery(nullptr, nullptr);
}

}  // namespace
}  // namespace Core_Platform_SystemInfo_test
