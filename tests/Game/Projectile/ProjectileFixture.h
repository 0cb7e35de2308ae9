// A script entity world where projectiles can be made: the console (its variables take their
// defaults), the projectiles' component stores and the projectile classes registered.
#pragma once
#include "../Entity/ScriptDefs.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileComponents.h"

class ProjectileEntityFixture : public ScriptEntityFixture {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) {
      CmdStringList::Clear();
      CmdSystem::Init();
    }
    RegisterProjectileComponentTypes();
    ScriptEntityFixture::SetUp();
    Rtti::RegisterClass(&AnimatedEntity::s_class);
    Rtti::RegisterClass(&Projectile::s_class);
  }
};
