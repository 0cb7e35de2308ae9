// Cinematic command keys: exact, case-sensitive matches; everything else is the unknown value.
#include "Game/GameEntity/CinematicCommandKeys.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"

namespace Game_GameEntity_CinematicCommandKeys_test {
namespace {

// Each row wraps its parser in a lambda without captures, so four enum types fit one function
// pointer type and compare as u32. The unknown value follows the last name: 3 for listener types,
// 2 for the others. Near misses differ by case, a trailing blank or extra letters.
TEST(CinematicCommandKeys, ExactMatchesOnlyOtherTextIsUnknown) {
  struct Row {
    u32 (*parse)(StringView);
    const char* text;
    u32 value;
  } rows[] = {
      {[](StringView t) { return u32(ParseCinematicGateAction(t)); }, "Open", 0},
      {[](StringView t) { return u32(ParseCinematicGateAction(t)); }, "Close", 1},
      {[](StringView t) { return u32(ParseCinematicGateAction(t)); }, "open", 2},
      {[](StringView t) { return u32(ParseCinematicGateAction(t)); }, "", 2},
      {[](StringView t) { return u32(ParseCinematicListenerType(t)); }, "Camera", 0},
      {[](StringView t) { return u32(ParseCinematicListenerType(t)); }, "Point", 2},
      {[](StringView t) { return u32(ParseCinematicListenerType(t)); }, "Pointer", 3},
      {[](StringView t) { return u32(ParseCinematicSoundType(t)); }, "SoundLoop", 1},
      {[](StringView t) { return u32(ParseCinematicSoundType(t)); }, "SoundLoop ", 2},
      {[](StringView t) { return u32(ParseCinematicSoundPosType(t)); }, "Point", 1},
      {[](StringView t) { return u32(ParseCinematicSoundPosType(t)); }, "Camera", 2},
  };
  for (const Row& r : rows) EXPECT_EQ(r.parse(StringView(r.text)), r.value) << r.text;
  // A prefix of a name is not the name.
  EXPECT_EQ(ParseCinematicGateAction(StringView("Closed", 5)), CinematicGateAction::Close);
  // The view's length decides, not the terminator: four characters of "Close" are "Clos", which
  // matches nothing.
  EXPECT_EQ(ParseCinematicGateAction(StringView("Close", 4)), CinematicGateAction::Unknown);
  EXPECT_EQ(CinematicEnumUnknown2(), u32(CinematicSoundType::Unknown));
}

TEST(CinematicEditorCommand, IsReflectedWithItsTwoMembers) {
  // Pending types must be declared before the lookup, or the name may not be found.
  TypeRegistry::DeclarePending();
  const TypeInfo* t = TypeRegistry::Global().FindByName(kCinematicEditorCommandTypeName);
  ASSERT_NE(t, nullptr);
  // Asserted, not just expected, because the next lines index fields 0 and 1.
  ASSERT_EQ(t->FieldCount(), 2u);
  EXPECT_STREQ(t->Field(0).name, "layer");
  EXPECT_STREQ(t->Field(1).name, "comment");
  EXPECT_EQ(t->Size(), static_cast<u32>(sizeof(Game::Cinematic::EditorCommand)));
  // Compared byte for byte, so this source must keep the same text encoding as the one holding the
  // description.
  EXPECT_STREQ(t->Description(), "Обёртка на командами для редактора.");
}

}  // namespace
}  // namespace Game_GameEntity_CinematicCommandKeys_test
