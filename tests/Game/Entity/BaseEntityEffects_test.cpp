// The effects a base entity's definition names: a beam between two points.
#include <gtest/gtest.h>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Renderer/ParticleBeamContainer.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/BaseEntity.h"
#include "DefEffectsFixture.h"

namespace Game_Entity_BaseEntityEffects_test {
namespace {

class DefEffects : public DefEffectsFixture {
 protected:
  void SetUp() override {
    ScriptEntityFixture::SetUp();
    Rtti::RegisterClass(&BeamEffectEntity::s_class);
    StartDefs("anchor", "{ tether = 'effects/tether', empty = '' }");
    // The beam is an entity of its own, so its class needs a definition too, registered under the
    // class's name.
    EntityDefEntry beam;
    beam.nameId = NameTable::Intern(StringView("BeamEffectEntity"));
    beam.classRecord = &BeamEffectEntity::s_class;
    defs.AddDefinitions(&beam, 1);
    // The anchor's definition holds only a path, so the effect itself is registered under that
    // same path.
    particles.Add("effects/tether", true);
  }
  BaseEntity* Anchor(i32 fadeGroup) {
    // The 5 is the layer mask; with the fade group it is what the beam has to take over from its
    // anchor.
    auto* e = static_cast<BaseEntity*>(world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 5, nullptr,
                                                                      Transform::Identity(), 0, nullptr, false));
    e->SetFadeGroup(fadeGroup);
    return e;
  }
};

// The beam of the named effect runs between the two points in the entity's layer and fade group; a
// key that names nothing makes nothing.
TEST_F(DefEffects, ABeamFromTheDefinitionRunsBetweenItsPoints) {
  BaseEntity* anchor = Anchor(3);
  // Counted after the anchor is made, so an equal count later shows that the refused calls left no
  // half-made entity behind.
  const u32 before = world.Container().LiveCount();
  EXPECT_EQ(anchor->CreateBeamFromDefKey("missing", Vec3(0, 0, 0), Vec3(1, 0, 0)), nullptr);
  EXPECT_EQ(anchor->CreateBeamFromDefKey("empty", Vec3(0, 0, 0), Vec3(1, 0, 0)), nullptr);
  EXPECT_EQ(world.Container().LiveCount(), before);

  BeamEffectEntity* beam = anchor->CreateBeamFromDefKey("tether", Vec3(1, 2, 3), Vec3(4, 5, 6));
  ASSERT_NE(beam, nullptr);
  EXPECT_EQ(beam->m_layerMask, 5u);
  ParticleBeamContainer& beams = scene.ParticleBeams();
  ASSERT_EQ(beams.Count(), 1u);
  Vec4 s, e;
  beams.GetEndpoints(beams.HandleAt(0), s, e);
  // The points come back in the order given, with w set to 1. All six coordinates differ, so
  // swapped ends or axes would show.
  EXPECT_EQ(s, Vec4(1, 2, 3, 1));
  EXPECT_EQ(e, Vec4(4, 5, 6, 1));
  EXPECT_EQ(beams.FadeGroupAt(0), 3u);
  EXPECT_FALSE(beam->m_killWhenFinished) << "its owner ends it";
}
}  // namespace
}  // namespace Game_Entity_BaseEntityEffects_test
