/*
 * Moves, rebuilds, removes and clears entities that carry a modifier, and checks which navigation
 * tiles get marked as a result. The fixture installs a recording cache as the global tile caches,
 * so each marking a modifier makes ends up in one list that the tests read and empty between
 * steps. The modifiers also share a global active count, which shows whether they are being
 * watched. Movement is noticed only when UpdateMoved is called with a time, so the tests choose
 * the clock themselves.
 */
#include "Game/WorldEntities/NavMeshModifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"
#include "Game/WorldEntities/WorldEntitiesTestSupport.h"

namespace Game_WorldEntities_NavMeshModifier_test {
namespace {

// Records every tile marking as the mesh, the box's centre placed in the world and its local size.
struct RecordingCaches final : NavTileCaches {
  struct Mark {
    u32 mesh;
    Vec3 centre;
    Vec3 size;
  };
  // Both meshes start ready; a test clears one entry to check that the mesh is skipped.
  bool ready[kMeshCount] = {true, true};
  std::vector<Mark> marks;
  bool IsReady(u32 mesh) override { return ready[mesh]; }
  // Only the centre goes through the placement. The size stays in local space, so a turned door
  // still records 2 by 3 by 0.5.
  void MarkTiles(u32 mesh, const Aabb& localBounds, const Matrix4& placement) override {
    marks.push_back({mesh, placement.TransformPoint(localBounds.Centre()), localBounds.max - localBounds.min});
  }
};

class NavMeshModifierTest : public EntityWorldFixture {
 protected:
  // The component type is registered before the base fixture sets up, and the game logic starts
  // after it; TearDown undoes these in reverse.
  void SetUp() override {
    NavMeshModifierComponentType::Register();
    EntityWorldFixture::SetUp();
    NavMeshModifier::StartGameLogic();
    SetNavigationTileCaches(&caches);
    Rtti::RegisterClass(&EngineEntity::s_class);
  }
  // The global pointer is cleared first because the recorder is a member of this fixture and must
  // not be reached once the fixture is gone.
  void TearDown() override {
    SetNavigationTileCaches(nullptr);
    EntityWorldFixture::TearDown();
    NavMeshModifier::EndGameLogic();
  }
  // A door-sized entity at `position` carrying a modifier of both meshes.
  NavMeshModifier* Door(const Vec3& position) {
    Transform t = Transform::Identity();
    t.position = position;
    EngineEntity* e = Make("door", EngineEntity::s_class, t);
    EXPECT_NE(e, nullptr);
    e->m_localBoundsMin = Vec3(-1, 0, -0.25f);
    e->m_localBoundsMax = Vec3(1, 3, 0.25f);
    NavMeshModifier* m = NavMeshModifierComponentType::GetOrAdd(e);
    // Bits 0 and 1 select meshes 0 and 1. The last box equals the entity's own, so old and new
    // markings differ only in placement.
    m->meshMask = 3;
    m->lastBounds = Aabb{e->m_localBoundsMin, e->m_localBoundsMax};
    return m;
  }
  // Turns about the vertical axis and then shifts in world space; the offset is not rotated. Both
  // add to the current transform, so repeated calls accumulate.
  static void Turn(EngineEntity* e, f32 degrees, const Vec3& offset) {
    Transform t = e->GetTransform();
    t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), degrees * 0.017453292f) * t.rotation;
    t.position += offset;
    ASSERT_TRUE(e->SetTransform(t));
  }
  RecordingCaches caches;
};

TEST_F(NavMeshModifierTest, SmallMovesAreIgnoredAndAMoveMarksTheOldAndTheNewBoxOfEachReadyMesh) {
  NavMeshModifier* m = Door(Vec3(10, 0, 0));
  ASSERT_EQ(NavMeshModifier::ActiveCount(), 1u) << "watched from the start";
  EngineEntity* e = m->entity;
  Turn(e, 0.5f, Vec3(0.04f, 0, 0));
  NavMeshModifier::UpdateMoved(1.0);
  EXPECT_TRUE(caches.marks.empty()) << "half a degree and 0.04";

  caches.ready[1] = false;
  Turn(e, 0.0f, Vec3(0.02f, 0, 0));  // 0.06 from the last invalidation in all
  NavMeshModifier::UpdateMoved(1.0);
  // One ready mesh times two boxes, the old and the new.
  ASSERT_EQ(caches.marks.size(), 2u) << "mesh 1 is not ready";
  EXPECT_EQ(caches.marks[0].mesh, 0u);
  EXPECT_NEAR(caches.marks[0].centre.x, 10.0f, 1e-4f) << "the last box first";
  EXPECT_NEAR(caches.marks[1].centre.x, 10.06f, 1e-4f) << "then the current one";
  EXPECT_NEAR(caches.marks[1].size.y, 3.0f, 1e-4f);
  EXPECT_NEAR(m->lastPosition.x, 10.06f, 1e-4f);
  EXPECT_DOUBLE_EQ(m->nextCheckTime, 1.3);

  // A second move within 0.3 s waits, then goes with the pose of that moment.
  caches.marks.clear();
  caches.ready[1] = true;
  Turn(e, 2.0f, Vec3(0, 0, 0));
  // The last marking at 1.0 set the next check to 1.3, so even a two degree turn has to wait at
  // 1.2.
  NavMeshModifier::UpdateMoved(1.2);
  EXPECT_TRUE(caches.marks.empty());
  Turn(e, 0.0f, Vec3(0, 0, 5));
  NavMeshModifier::UpdateMoved(1.3);
  // Two meshes times two boxes, grouped by mesh: entries 0 and 1 are mesh 0's old and new box, 2
  // and 3 are mesh 1's.
  ASSERT_EQ(caches.marks.size(), 4u);
  EXPECT_EQ(caches.marks[2].mesh, 1u);
  EXPECT_NEAR(caches.marks[3].centre.z, 5.0f, 1e-3f) << "where the door is at 1.3";
  EXPECT_NEAR(m->lastPosition.z, 5.0f, 1e-4f);

  // The same orientation with the quaternion's other sign is no turn.
  caches.marks.clear();
  Transform t = e->GetTransform();
  t.rotation = -t.rotation;
  ASSERT_TRUE(e->SetTransform(t));
  // Time 5.0 is far past the 0.3 s wait, so an empty list here can only mean that no turn was
  // seen.
  NavMeshModifier::UpdateMoved(5.0);
  EXPECT_TRUE(caches.marks.empty());
  // One degree is enough.
  Turn(e, 1.0001f, Vec3(0, 0, 0));
  // The same time works again because the check before found no move and started no new wait. The
  // extra 0.0001 degree keeps rounding from dropping the turn below the limit.
  NavMeshModifier::UpdateMoved(5.0);
  EXPECT_EQ(caches.marks.size(), 4u);
}

// An entity takes its modifier from its definition's mesh mask: a mask above 0 gives the component
// with that mask, watched from its spawn on; none or 0 gives none; anything but a whole number from 0
// to 255 gives none and says why.
TEST_F(NavMeshModifierTest, ADefinitionsMeshMaskGivesTheEntityAModifierOfThoseMeshes) {
  struct Case {
    const char* def;
    i32 mask;  // -1: no component
    bool error;
  };
  const Case cases[] = {
      {"{ navmesh_modifier = 1 }", 1, false},   {"{ navmesh_modifier = 3 }", 3, false},
      {"{ navmesh_modifier = 255 }", 255, false}, {"{}", -1, false},
      {"{ navmesh_modifier = 0 }", -1, false},  {"{ navmesh_modifier = 256 }", -1, true},
      {"{ navmesh_modifier = -1 }", -1, true},  {"{ navmesh_modifier = 'both' }", -1, true},
      {"{ navmesh_modifier = true }", -1, true},
  };
  ASSERT_TRUE(ScriptSystem::Create());
  lua_State* L = ScriptSystem::Get()->State();
  // A running total: entities of earlier cases stay alive, so each accepted mask raises the
  // expected count by one and a refused one leaves it.
  u32 watched = NavMeshModifier::ActiveCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk((std::string("Def = ") + c.def).c_str(), "=test", false));
    // The chunk stored the table in a global; it is pushed, wrapped and popped again, which leaves
    // the Lua stack balanced for the next case.
    lua_getglobal(L, "Def");
    const ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    EngineEntity* e = Make("platform", EngineEntity::s_class);
    ASSERT_NE(e, nullptr);
    TestLog log(LOG_ERROR);
    NavMeshModifier::FromDefinition(*e, &table);
    const NavMeshModifier* m = NavMeshModifierComponentType::Get(e);
    if (c.mask < 0) {
      EXPECT_EQ(m, nullptr);
    } else {
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->meshMask, c.mask);
      ++watched;
    }
    EXPECT_EQ(NavMeshModifier::ActiveCount(), watched);
    // Compared with the flag rather than just expected, so valid masks, a missing one and 0 must
    // also stay silent.
    EXPECT_EQ(log.Has(LOG_ERROR, "'navmesh_modifier' is not a mesh mask from 0 to 255"), c.error);
  }
  ScriptSystem::Shutdown();
}

TEST_F(NavMeshModifierTest, ARebuiltMeshMarksTheCurrentAndTheLastBoxOfModifiersOfThatMesh) {
  NavMeshModifier* m = Door(Vec3(0, 0, 0));
  // Only bit 1 is set, so the modifier belongs to mesh 1 and not to mesh 0.
  m->meshMask = 2;
  Turn(m->entity, 0.0f, Vec3(3, 0, 0));  // not yet seen by a movement check
  m->InvalidateForMesh(0);
  EXPECT_TRUE(caches.marks.empty()) << "not one of its meshes";
  caches.ready[1] = false;
  m->InvalidateForMesh(1);
  EXPECT_TRUE(caches.marks.empty()) << "a cache that is not ready";
  caches.ready[1] = true;
  m->InvalidateForMesh(1);
  ASSERT_EQ(caches.marks.size(), 2u);
  // The order is the reverse of UpdateMoved's, which marks the last box first.
  EXPECT_NEAR(caches.marks[0].centre.x, 3.0f, 1e-4f) << "current";
  EXPECT_NEAR(caches.marks[1].centre.x, 0.0f, 1e-4f) << "last";
  SetNavigationTileCaches(nullptr);
  m->InvalidateForMesh(1);  // no navigation system: nothing, no crash
  EXPECT_EQ(caches.marks.size(), 2u);
}

TEST_F(NavMeshModifierTest, ARemovedModifierMarksItsLastBoxButNotWhileTheWorldIsCleared) {
  NavMeshModifier* a = Door(Vec3(1, 0, 0));
  NavMeshModifier* b = Door(Vec3(2, 0, 0));
  NavMeshModifier* c = Door(Vec3(3, 0, 0));
  auto* storage = NavMeshModifierComponentType::StorageOf(a->entity);
  ASSERT_NE(storage, nullptr);
  EXPECT_STREQ(storage->Pool().Name(), "EntityComponent/NavMeshModifierComponent");
  // Checked on the second modifier, since the first alone would not show that the spacing between
  // pool elements keeps the alignment.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(NavMeshModifier), 0u);
  EXPECT_EQ(NavMeshModifier::ActiveCount(), 3u);

  // The entity is kept aside because the modifier must not be read after its removal.
  EngineEntity* gone = a->entity;
  NavMeshModifierComponentType::Remove(gone);
  EXPECT_FALSE(NavMeshModifierComponentType::Get(gone));
  // A removal marks just the last box, so two meshes give two entries instead of the four of a
  // move.
  ASSERT_EQ(caches.marks.size(), 2u) << "both meshes of its mask";
  EXPECT_NEAR(caches.marks[0].centre.x, 1.0f, 1e-4f);
  EXPECT_EQ(NavMeshModifier::ActiveCount(), 2u);
  EXPECT_EQ(storage->Count(), 2u);
  // The others are still watched.
  Turn(c->entity, 0.0f, Vec3(1, 0, 0));
  caches.marks.clear();
  NavMeshModifier::UpdateMoved(1.0);
  // All four come from the third door; the second has not moved. Removing the first modifier must
  // not lose track of those after it.
  EXPECT_EQ(caches.marks.size(), 4u);

  caches.marks.clear();
  world.Container().Clear();
  EXPECT_TRUE(caches.marks.empty()) << "a cleared world rebuilds its meshes anyway";
  EXPECT_EQ(NavMeshModifier::ActiveCount(), 0u);
}
}  // namespace
}  // namespace Game_WorldEntities_NavMeshModifier_test
