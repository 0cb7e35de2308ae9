/*
 * Checks text set through ClipboardText by reading it back from the platform clipboard, and checks
 * that SyncLoadBlameScope turns warnings off while a scope is open. Both work on state shared by
 * the whole process, so each test has to leave it as it found it.
 */
#include "Core/Utils/Misc/ClipboardText.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Console/CVar.h"
#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/Input.h"
#include "Core/Platform/Platform.h"
#include "Core/Utils/Misc/TestLog.h"

namespace Core_Utils_Misc_ClipboardText_test {
namespace {

std::string ClipboardContent() {
  char buf[8192];
  const u32 n = Clipboard::GetText(buf, sizeof(buf));
  return std::string(buf, n);
}

TEST(ClipboardText, HoldsTheUnicodeFormOfTheText) {
  // In the last case 0xC3 opens a two-byte character, but a space follows, so just that byte
  // becomes '#' and the space stays.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // two- and three-byte characters stay
      {"smile \xF0\x9F\x98\x80!", "smile #!"},                   // a four-byte character becomes '#'
      {"bad \xC3 byte", "bad # byte"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClipboardText::SetText(StringView(c.in.data(), static_cast<u32>(c.in.size()))), 0);
    EXPECT_EQ(ClipboardContent(), c.out) << c.in;
  }
  // Longer than the inline buffers.
  std::string big;
  // Makes 2100 bytes, which still fit the 8192-byte buffer used for reading back.
  for (int i = 0; i < 700; ++i) big += "\xE2\x82\xAC";
  ClipboardText::SetText(StringView(big.data(), static_cast<u32>(big.size())));
  EXPECT_EQ(ClipboardContent(), big);
}

TEST(ClipboardText, RefusalIsLogged) {
  auto* headless = dynamic_cast<HeadlessBackend*>(&Platform::Backend());
  ASSERT_NE(headless, nullptr);
  ClipboardText::SetText("kept");
  headless->SetClipboardAvailable(false);
  TestLog log;
  // The result is 0 here as it is on success, so the log is what reveals the refusal.
  EXPECT_EQ(ClipboardText::SetText("lost"), 0);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Couldn't set clipboard data"));
  // The backend is shared, so later tests need the clipboard back.
  headless->SetClipboardAvailable(true);
  EXPECT_EQ(ClipboardContent(), "kept");
}

TEST(SyncLoadBlameScope, NestedScopesAddUpAndReturn) {
  ASSERT_TRUE(SyncLoadBlameScope::WarningsWanted());
  {
    SyncLoadBlameScope outer;
    EXPECT_FALSE(SyncLoadBlameScope::WarningsWanted());
    {
      SyncLoadBlameScope inner;
      EXPECT_FALSE(SyncLoadBlameScope::WarningsWanted());
    }
    EXPECT_FALSE(SyncLoadBlameScope::WarningsWanted());
  }
  EXPECT_TRUE(SyncLoadBlameScope::WarningsWanted());
  // An unmatched End clamps at the variable's minimum 0.
  SyncLoadBlameScope::End();
  EXPECT_TRUE(SyncLoadBlameScope::WarningsWanted());
  // Had the count dropped to -1, this Begin would only bring it to 0 and warnings would stay on.
  SyncLoadBlameScope::Begin();
  EXPECT_FALSE(SyncLoadBlameScope::WarningsWanted());
  SyncLoadBlameScope::End();
  EXPECT_TRUE(SyncLoadBlameScope::WarningsWanted());
}

}  // namespace
}  // namespace Core_Utils_Misc_ClipboardText_test
