// A world drawn into a scene of its own, with fake models and particles, and one BaseEntity definition
// whose script table a test gives: for the effects that definitions name.
#pragma once
#include "../../Engine/Entity/EntitySceneSupport.h"
#include "../../Engine/Renderer/FakeParticles.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/BaseEntity.h"
#include "ScriptDefs.h"

class DefEffectsFixture : public ScriptEntityFixture {
 protected:
  // `defName` names the definition; `table` is its script table's Lua source.
  void StartDefs(const char* defName, const char* table) {
    AddScriptDefs(L, defs, {}, nullptr);
    world.SetScene(&scene);
    m_table = Table(table);
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView(defName));
    def.scriptTable = &m_table;
  }
  void TearDown() override {
    world.Shutdown();
    scene.ParticleEffects().RunRemovals();
    scene.ParticleBeams().RunRemovals();
    m_table.Release();
    ScriptEntityFixture::TearDown();
  }

  Scene scene{StringView("test"), {}};
  entitytest::FakeModelManager models;
  particletest::FakeParticles particles;
  EntityDef def;

 private:
  ScriptTable m_table;
};
