/*
 * Checks the calls that pass URLs, files and folders to the system shell. The headless backend
 * records each request instead of starting a program, and the tests read back its kind, target,
 * command and items. A UrlOpener can be installed to take URLs first, and failures set on the
 * backend show up as false results and exact log lines.
 */
#include "Core/Platform/Shell.h"

#include <gtest/gtest.h>

#include "Core/Platform/PlatformTestSupport.h"

namespace Core_Platform_Shell_test {
namespace {

class ShellTest : public testing::Test {
 protected:
  void SetUp() override { ResetPlatformState(); }
  void TearDown() override {
    // The installed opener is a local of the test body, so the global pointer to it must not
    // survive into the next test.
    SetUrlOpener(nullptr);
    ResetPlatformState();
  }
  HeadlessBackend& headless() { return Platform::Headless(); }
};

struct FakeOpener : UrlOpener {
  std::vector<std::string> urls;
  // Returned unchanged by Open, so a test can tell the opener's answer from the shell's.
  bool answer = false;
  bool Open(const char* url) override {
    urls.push_back(url);
    return answer;
  }
};

TEST_F(ShellTest, OpenUrlLogsTheRequestAndStartsNothing) {
  PlatformLogCapture log;
  OpenUrl("https://example.invalid/news?id=1");
  EXPECT_TRUE(log.Has(LOG_INFO, "System open URL: 'https://example.invalid/news?id=1'. retcode 0"));
  ASSERT_EQ(headless().ShellRequestCount(), 1u);
  const ShellRequest& r = headless().GetShellRequest(0);
  EXPECT_EQ(r.kind, ShellRequest::kOpenUrl);
  EXPECT_STREQ(r.target.c_str(), "https://example.invalid/news?id=1");
}

TEST_F(ShellTest, OpenUrlIgnoresTheOpenerWhileOpenUrlWithOpenerPrefersIt) {
  FakeOpener opener;
  SetUrlOpener(&opener);
  OpenUrl("a");
  EXPECT_TRUE(opener.urls.empty());
  EXPECT_EQ(headless().ShellRequestCount(), 1u);

  // False comes straight back and does not fall through to the shell: the request count is still 1
  // after "b" and "c".
  EXPECT_FALSE(OpenUrlWithOpener("b"));  // the opener's own answer
  opener.answer = true;
  EXPECT_TRUE(OpenUrlWithOpener("c"));
  EXPECT_EQ(opener.urls, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(headless().ShellRequestCount(), 1u);

  SetUrlOpener(nullptr);
  EXPECT_TRUE(OpenUrlWithOpener("d"));  // the shell path counts as handed over
  EXPECT_EQ(headless().ShellRequestCount(), 2u);
  EXPECT_STREQ(headless().GetShellRequest(1).target.c_str(), "d");
}

TEST_F(ShellTest, OpenFileInEditorGoesToTheLineOnlyInTheEditor) {
  headless().SetEditorAssociated(true);
  EXPECT_TRUE(OpenFileInEditor("ui/styles/main.lua", 42));
  EXPECT_STREQ(headless().GetShellRequest(0).command.c_str(), "--goto \"ui/styles/main.lua\":42");
  EXPECT_TRUE(OpenFileInEditor("ui/styles/main.lua", 0));
  EXPECT_TRUE(headless().GetShellRequest(1).command.Empty());
  headless().SetEditorAssociated(false);
  EXPECT_TRUE(OpenFileInEditor("notes.txt", 7));
  EXPECT_TRUE(headless().GetShellRequest(2).command.Empty());

  PlatformLogCapture log;
  // The first argument is the error code for opening a file, the second the result code for
  // showing a folder; zero means that call succeeds.
  headless().SetShellFailure(1155, 0);
  // The view covers only the 11 characters of "missing.xyz", so the text after them must not reach
  // the log.
  EXPECT_FALSE(OpenFileInEditor(StringView("missing.xyzTRAILING", 11), 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "System cannot open file: 'missing.xyz', error code 1155"));
}

TEST_F(ShellTest, ShowInExplorerSelectsItemNamesAndLogsFailures) {
  const StringView files[] = {"C:/shots/a.png", "shots\\b.png", "c.png"};
  EXPECT_TRUE(ShowInExplorer("C:/shots", files, 3));
  const ShellRequest& r = headless().GetShellRequest(0);
  EXPECT_EQ(r.kind, ShellRequest::kShowFolder);
  EXPECT_STREQ(r.target.c_str(), "C:/shots");
  // Items are cut to the part after the last slash or backslash and joined with line feeds.
  EXPECT_STREQ(r.items.c_str(), "a.png\nb.png\nc.png");
  EXPECT_TRUE(Shell::ShowFolder("C:/shots", nullptr, 0));
  EXPECT_TRUE(headless().GetShellRequest(1).items.Empty());

  PlatformLogCapture log;
  headless().SetShellFailure(0, 0x80004005u);
  EXPECT_FALSE(ShowInExplorer("C:/shots", files, 1));
  EXPECT_TRUE(log.Has(LOG_ERROR, "SHOpenFolderAndSelectItems() failed: 80004005"));
}

}  // namespace
}  // namespace Core_Platform_Shell_test
