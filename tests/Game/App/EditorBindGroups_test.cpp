// Bind groups of the garage editor's parts: parts of one bind group share their weapon group.
#include <gtest/gtest.h>

#include "../Entity/EntityWorldFixture.h"
#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Editor/EditorItems.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_App_EditorBindGroups_test {
namespace {
// Runs the bind group functions against a small definition table built from script: mg and mg_twin
// share bind group 4, rocket has 7 and cabin has none. Parts are plain entities that differ only
// in their item reference and weapon group.
class EditorBindGroups : public EntityWorldFixture {
 protected:
  void SetUp() override {
    // The script system has to exist before the chunk below can build the item tables.
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
    EntityWorldFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        "Items = { mg = { editor_bind_group = 4 }, mg_twin = { editor_bind_group = 4 },"
        " rocket = { editor_bind_group = 7 }, cabin = {} }",
        StringView("test"), true));
    ScriptTable items;
    ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("Items", items));
    EntityDefEntry entries[4];
    const char* names[4] = {"mg", "mg_twin", "rocket", "cabin"};
    for (u32 i = 0; i < 4; ++i) {
      entries[i].nameId = NameTable::Intern(StringView(names[i]));
      ASSERT_TRUE(items.GetTable(names[i], entries[i].table));
      entries[i].classRecord = &BaseEntity::s_class;
    }
    m_defs.AddDefinitions(entries, 4);
    // Installs a pointer to the fixture's own table, so TearDown has to uninstall it before the
    // fixture goes.
    EntityDefTable::Install(&m_defs);
  }
  void TearDown() override {
    EntityDefTable::Install(nullptr);
    EntityWorldFixture::TearDown();
    // The entries hold script tables, so they are dropped before the script system shuts down.
    m_defs.Clear();
    ScriptSystem::Shutdown();
  }
  // The first name is the entity's, the second its item definition. A null item leaves the part
  // without an item reference, and weapon group 0 adds no weapon group component.
  EngineEntity* Part(const char* name, const char* item, u32 weaponGroup) {
    EngineEntity* e = Create(name);
    if (item) SetEntityKepItem(e, DamageItems::ItemRef{NameTable::Intern(StringView(item)), 0, 0, false});
    if (weaponGroup) WeaponGroupComponentType::GetOrAdd(e)->SetGroup(weaponGroup);
    return e;
  }
  EntityDefTable m_defs;
};
}  // namespace

TEST_F(EditorBindGroups, TheBindGroupComesFromThePartsItemDefinition) {
  // Every way of having no bind group gives -1: no entity, no item, no key in the definition or an
  // unknown item.
  EXPECT_EQ(GetEditorBindGroup(nullptr), -1);
  EXPECT_EQ(GetEditorBindGroup(Part("bare", nullptr, 0)), -1) << "no item component";
  EXPECT_EQ(GetEditorBindGroup(Part("cab", "cabin", 0)), -1) << "a definition without the key";
  EXPECT_EQ(GetEditorBindGroup(Part("odd", "no_such_item", 0)), -1);
  EXPECT_EQ(GetEditorBindGroup(Part("gun", "mg", 0)), 4);
}

TEST_F(EditorBindGroups, SpreadGivesTheGroupToPartsOfTheSameBindGroupOnly) {
  EngineEntity* source = Part("gun", "mg", 3);
  EngineEntity* twin = Part("twin", "mg_twin", 1);
  EngineEntity* other = Part("rocket", "rocket", 1);
  EngineEntity* extra = Part("extra", "mg", 0);
  EngineEntity* stale = Part("stale", "mg", 1);
  const EntityHandle staleHandle = stale->Handle();
  stale->Remove();
  // The sweep carries out the pending removal, so staleHandle no longer leads to a part. Spreading
  // has to pass over it and over the empty handle.
  world.Container().SweepPendingDeletes();
  SpreadWeaponGroup(source, extra->Handle(), {twin->Handle(), other->Handle(), staleHandle, kNoEntityHandle});
  EXPECT_EQ(WeaponGroupComponent::GetGroup(twin), 3u);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(extra), 3u) << "the extra handle too";
  EXPECT_EQ(WeaponGroupComponent::GetGroup(other), 1u) << "another bind group";

  // A part whose definition has no bind group spreads nothing.
  EngineEntity* cabin = Part("cab", "cabin", 9);
  EngineEntity* bare = Part("bare", nullptr, 2);
  // Both cabin and bare have bind group -1, yet equal -1 values must not count as a match: bare
  // keeps 2 and does not take 9.
  SpreadWeaponGroup(cabin, bare->Handle(), {twin->Handle(), bare->Handle()});
  EXPECT_EQ(WeaponGroupComponent::GetGroup(twin), 3u);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(bare), 2u);
}

// List order decides, not the source: rocket (bind group 7) is skipped, first (4) matches and
// gives its 2, and neither second's 6 nor the source's 8 is used.
TEST_F(EditorBindGroups, AdoptTakesTheFirstMatchingPartElseTheSourcePart) {
  EngineEntity* placed = Part("new", "mg", 0);
  EngineEntity* rocket = Part("rocket", "rocket", 5);
  EngineEntity* first = Part("first", "mg_twin", 2);
  EngineEntity* second = Part("second", "mg", 6);
  EngineEntity* source = Part("source", "mg", 8);
  AdoptWeaponGroup(placed, source, {rocket->Handle(), first->Handle(), second->Handle()});
  EXPECT_EQ(WeaponGroupComponent::GetGroup(placed), 2u);

  EngineEntity* lone = Part("lone", "mg", 0);
  AdoptWeaponGroup(lone, source, {rocket->Handle()});
  EXPECT_EQ(WeaponGroupComponent::GetGroup(lone), 8u) << "no list entry matches: the source part's group";
  // With no match in the list and a source of bind group 7, the part keeps the weapon group 1 it
  // had.
  EngineEntity* lone2 = Part("lone2", "mg", 1);
  AdoptWeaponGroup(lone2, rocket, {rocket->Handle()});
  EXPECT_EQ(WeaponGroupComponent::GetGroup(lone2), 1u) << "a source of another bind group gives nothing";
}
}  // namespace Game_App_EditorBindGroups_test
