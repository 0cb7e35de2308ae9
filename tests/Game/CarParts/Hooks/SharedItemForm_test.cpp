// The game's item references in the server objects' item form: text, bits, and the names a stream may
// bring in.
#include "Game/CarParts/Hooks/SharedItemForm.h"

#include <gtest/gtest.h>

#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/FakeGameDefinitions.h"

namespace Game_CarParts_Hooks_SharedItemForm_test {
namespace {

SharedItemFields Item(const char* name, const char* qualifier, u64 value, bool flag) {
  SharedItemFields f;
  f.name.Assign(name);
  f.qualifier.Assign(qualifier);
  f.value = value;
  f.flag = flag;
  return f;
}

TEST(SharedItemForm, TextAndBitsFollowTheServerObjectsItemForm) {
  const struct {
    SharedItemFields item;
    const char* text;
    // An empty qualifier and a zero value take no bits. "gun" with its zero byte is 4 bytes,
    // "gold" 5 and a nonzero value 8, so gun:gold:60 takes 8 + 32 + 40 + 64 = 144 bits. The flag
    // adds none of its own, but in the text it puts one more colon before the value.
    u32 bits;  // flags byte, texts with their zero bytes, the time
  } cases[] = {
      {Item("gun", "", 0, false), "gun", 8 + 32},
      {Item("gun", "gold", 0, false), "gun:gold", 8 + 32 + 40},
      {Item("gun", "gold", 60, false), "gun:gold:60", 8 + 32 + 40 + 64},
      {Item("gun", "", 1700000000000ull, true), "gun:::1700000000000", 8 + 32 + 64},
      {Item("", "", 0, false), "", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    String text;
    SharedItemText(c.item, text);
    EXPECT_EQ(std::string(text.c_str()), c.text);
    BitStream out;
    WriteSharedItem(c.item, out);
    EXPECT_EQ(out.bitsUsed, c.bits);
    out.WriteU8(0x5A);  // what follows stays in step
    BitStream in(out.data, out.BytesUsed());
    // Stale values in all four fields show that the read resets what the stream leaves out.
    SharedItemFields back = Item("stale", "stale", 9, true);
    ReadSharedItem(back, in);
    EXPECT_TRUE(in.m_allReadOk);
    EXPECT_EQ(back.name, c.item.name);
    EXPECT_EQ(back.qualifier, c.item.qualifier);
    EXPECT_EQ(back.value, c.item.value);
    EXPECT_EQ(back.flag, c.item.flag);
    EXPECT_EQ(in.ReadU8Value(), 0x5A);
  }
}

TEST(SharedItemForm, AStreamNamingNoKnownItemOrEndingEarlyGivesNone) {
  BitStream out;
  WriteSharedItem(Item("axe", "rusty", 5, false), out);
  WriteSharedItem(Item("gun", "gold", 0, false), out);
  {
    // Names are checked against these definitions. The test above sets none up, and there "gun" is
    // read back as it was written.
    settingstest::FakeGameDefinitions defs;
    defs.AddItem("gun");
    BitStream in(out.data, out.BytesUsed());
    LogCapture log(LOG_ERROR);
    SharedItemFields unknown = Item("stale", "", 0, false), known;
    ReadSharedItem(unknown, in);
    // The refused item must still be read to its end, qualifier and value included, or this read
    // would start in the middle of "axe".
    ReadSharedItem(known, in);
    EXPECT_TRUE(log.Has(LOG_ERROR, "ItemRef: the stream names no known item ('axe'); read as none"));
    EXPECT_EQ(unknown.name.Length(), 0u);
    // The qualifier "rusty" and the value 5 were in the stream, but they are dropped together with
    // the refused name.
    EXPECT_EQ(unknown.qualifier.Length(), 0u);
    EXPECT_EQ(unknown.value, 0u);
    EXPECT_TRUE(in.m_allReadOk) << "a refused name is no broken stream";
    EXPECT_EQ(std::string(known.name.c_str()), "gun");
    EXPECT_EQ(std::string(known.qualifier.c_str()), "gold");
  }
  // Cut inside the first name: nothing comes back, and the stream says so.
  BitStream cut(out.data, 2);
  SharedItemFields f = Item("stale", "stale", 1, true);
  // Two bytes cannot hold the flags byte and the four bytes of "axe", so the read runs out inside
  // the name.
  ReadSharedItem(f, cut);
  EXPECT_FALSE(cut.m_allReadOk);
  EXPECT_EQ(f.name.Length(), 0u);
  EXPECT_EQ(f.qualifier.Length(), 0u);
}

}  // namespace
}  // namespace Game_CarParts_Hooks_SharedItemForm_test
