// The mission scripts' marker functions reach the level's store: a mark set at a place answers its id,
// a definition the table lacks answers 4294967295 with the store's error, and removal by id empties it.
// Arguments are checked in their order (the notification flag must be a boolean); on a network client
// each function logs that it cannot run there, whatever its arguments, and the set functions answer
// 4294967295.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CarScriptFixture.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"

namespace Game_Gameplay_Script_MarkerScriptFunctions_test {
namespace {
using MarkerScript = carscript::CarScriptTest;

// Each call leaves its answer in the script global r, which is how the test gets at the returned
// id. The store is inspected directly as well, so an id alone isn't taken as proof that a mark
// exists.
TEST_F(MarkerScript, SetAndRemoveThroughTheStore) {
  const char xml[] = "<CustomHudMarkers><Marker name='Attention' markerType='attention' targetType='coordinates'/>"
                     "</CustomHudMarkers>";
  XmlDocument d;
  ASSERT_TRUE(d.LoadBuffer(xml, std::strlen(xml)));
  // Definitions are static and outlive a test, so they are emptied first. Loading then leaves
  // 'Attention' as the single known name, and 'Nope' is sure to be missing.
  CustomHudMarkers::ClearDefs();
  CustomHudMarkers::OnDefsFileLoaded(true, d);
  CustomHudMarkers* store = CustomHudMarkers::Get();
  ASSERT_NE(store, nullptr);
  // The log is opened before the first set call because the error for 'Nope' is looked up in it
  // further down.
  LogLines log;
  EXPECT_EQ(Call("SV_CustomHudMarkerSetAtPos(TestVec3(1, 2, 3), 'Attention', -1)"), "ok");
  // The id starts at -1, so a call that set nothing can't pass for the valid id 0. It is 64 bits
  // wide because the failure answer, 4294967295, doesn't fit a signed 32-bit integer.
  i64 id = -1;
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetInt("r", id));
  EXPECT_EQ(id, 0);
  ASSERT_EQ(store->SystemCount(), 1u);
  // y is 2 in TestVec3(1, 2, 3) and differs from both neighbours, so swapped components would
  // show.
  EXPECT_EQ(store->System(0).position.y, 2.0f);
  EXPECT_EQ(Call("SV_CustomHudMarkerSetAtPos(TestVec3(1, 2, 3), 'Nope', -1, false)"), "ok");
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetInt("r", id));
  // 4294967295 is 2^32 - 1, the unsigned 32-bit form of -1. Scripts therefore see a large positive
  // number on failure and must not test for a negative id.
  EXPECT_EQ(id, 4294967295LL);
  EXPECT_TRUE(log.Has("CustomHudMarkers::SetSystemMakerInternal(): cannot find def with name 'Nope'", LOG_ERROR));
  EXPECT_EQ(Call("SV_CustomHudMarkerRemoveById(0, -1)"), "ok");
  // Taking away id 0 leaves nothing, which also shows that the failed 'Nope' call added no system
  // of its own.
  EXPECT_EQ(store->SystemCount(), 0u);
  EXPECT_NE(Call("SV_CustomHudMarkerRemoveAll()"), "ok") << "the team is required";
}

// Positions in the messages count from 0, so '#3' is the fourth argument. That one may be left
// out, but an explicit nil counts as passed and is refused like the number 1. The count is checked
// before the types, as the first row shows.
TEST_F(MarkerScript, ArgumentsAreCheckedInTheirOrder) {
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
      {"SV_CustomHudMarkerSetAtPos(TestVec3(1, 2, 3), 'Attention')", "Not enough arguments: 3 expected, but got just 2"},
      {"SV_CustomHudMarkerSetAtPos(5, 'Attention', -1)", "Bad #0 argument type: Vec3 expected"},
      {"SV_CustomHudMarkerSetAtPos(TestVec3(1, 2, 3), 7, -1)", "Bad #1 argument type: string expected"},
      {"SV_CustomHudMarkerSetAtPos(TestVec3(1, 2, 3), 'Attention', 'all')", "Bad #2 argument type: float expected"},
      {"SV_CustomHudMarkerSetAtPos(TestVec3(1, 2, 3), 'Attention', -1, 1)", "Bad #3 argument type: bool expected"},
      {"SV_CustomHudMarkerSetAtPos(TestVec3(1, 2, 3), 'Attention', -1, nil)", "Bad #3 argument type: bool expected"},
      {"SV_CustomHudMarkerSetAtEntity('crate', 'Attention', -1)", "Bad #0 argument type: float expected"},
      {"SV_CustomHudMarkerSetAtEntity(3, 'Attention', -1, 'yes')", "Bad #3 argument type: bool expected"},
      {"SV_CustomHudMarkerRemoveByEntity('crate', -1)", "Bad #0 argument type: float expected"},
      {"SV_CustomHudMarkerRemoveById(0, 'all')", "Bad #1 argument type: float expected"},
  };
  // The call text is added to each failure, since all the rows share this one line.
  for (const auto& c : cases) EXPECT_EQ(Call(c.call), c.result) << c.call;
}

// The rows mix wrong types, missing arguments and calls that could pass, and all of them must give
// the same client error. A type or count message here would mean that the arguments were read
// before the client check.
TEST_F(MarkerScript, AClientRefusesBeforeReadingArguments) {
  LevelLoadRequest request;
  request.mapPath = "levels/maps/yard";
  request.kind = LevelLoadRequest::KIND_CLIENT;
  ASSERT_TRUE(GameLogic::LoadLevel(request));
  // Without this check a level loaded in another role would make every row below fail for a
  // misleading reason.
  ASSERT_TRUE(GameLogic::IsClient());
  const struct {
    const char* call;
    const char* error;
    i64 result;  // the set functions' answer, -1 for none
  } cases[] = {
      {"SV_CustomHudMarkerSetAtPos(5, 'Attention', -1)", "SV_CustomHudMarkerSetAtPos(): cannot be called on client",
       4294967295LL},
      {"SV_CustomHudMarkerSetAtPos()", "SV_CustomHudMarkerSetAtPos(): cannot be called on client", 4294967295LL},
      {"SV_CustomHudMarkerSetAtEntity('x')", "SV_CustomHudMarkerSetAtEntity(): cannot be called on client",
       4294967295LL},
      {"SV_CustomHudMarkerRemoveById()", "SV_CustomHudMarkerRemoveById(): cannot be called on client", -1},
      {"SV_CustomHudMarkerRemoveByEntity(1, 2)", "SV_CustomHudMarkerRemoveByEntity(): cannot be called on client", -1},
      {"SV_CustomHudMarkerRemoveAll('x')", "SV_CustomHudMarkerRemoveAll(): cannot be called on client", -1},
  };
  for (const auto& c : cases) {
    LogLines log;
    // r is cleared so that the answer of an earlier row can't be read as this one's. The removal
    // rows follow set rows that answered 4294967295 and expect no number at all.
    Lua("r = nil");
    EXPECT_EQ(Call(c.call), "ok") << c.call;
    ExpectOnlyError(log, c.error, c.call);
    i64 id = -1;
    // GetInt tells whether r holds a number. A removal function gives none, which the next line
    // turns into the -1 used in the table.
    const bool answered = ScriptSystem::Get()->Globals().GetInt("r", id);
    EXPECT_EQ(answered ? id : -1, c.result) << c.call;
  }
}

}  // namespace
}  // namespace Game_Gameplay_Script_MarkerScriptFunctions_test
