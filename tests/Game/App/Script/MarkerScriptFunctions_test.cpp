// The mission scripts' marker functions reach the level's store: a mark set at a place answers its id,
// a definition the table lacks answers 4294967295 with the store's error, and removal by id empties it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CarScriptFixture.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Durnvale/Gameplay/CustomHudMarkers.h"

namespace Game_App_Script_MarkerScriptFunctions_test {
namespace {
using MarkerScript = carscript::CarScriptTest;

TEST_F(MarkerScript, SetAndRemoveThroughTheStore) {
  const char xml[] = "<CustomHudMarkers><Marker name='Attention' markerType='attention' targetType='coordinates'/>"
                     "</CustomHudMarkers>";
  XmlDocument d;
  ASSERT_TRUE(d.LoadBuffer(xml, std::strlen(xml)));
  CustomHudMarkers::ClearDefs();
  CustomHudMarkers::OnDefsFileLoaded(true, d);
  CustomHudMarkers* store = CustomHudMarkers::Get();
  ASSERT_NE(store, nullptr);
  LogLines log;
  EXPECT_EQ(Call("SV_CustomHudMarkerSetAtPos(TestVec3(1, 2, 3), 'Attention', -1)"), "ok");
  i64 id = -1;
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetInt("r", id));
  EXPECT_EQ(id, 0);
  ASSERT_EQ(store->SystemCount(), 1u);
  EXPECT_EQ(store->System(0).position.y, 2.0f);
  EXPECT_EQ(Call("SV_CustomHudMarkerSetAtPos(TestVec3(1, 2, 3), 'Nope', -1, false)"), "ok");
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetInt("r", id));
  EXPECT_EQ(id, 4294967295LL);
  EXPECT_TRUE(log.Has("CustomHudMarkers::SetSystemMakerInternal(): cannot find def with name 'Nope'", LOG_ERROR));
  EXPECT_EQ(Call("SV_CustomHudMarkerRemoveById(0, -1)"), "ok");
  EXPECT_EQ(store->SystemCount(), 0u);
  EXPECT_NE(Call("SV_CustomHudMarkerRemoveAll()"), "ok") << "the team is required";
}

}  // namespace
}  // namespace Game_App_Script_MarkerScriptFunctions_test
