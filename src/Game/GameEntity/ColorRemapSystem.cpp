/*
 * Defines the colour-remap system's class descriptor and registers the class before placing it
 * among the content world systems.
 */
#include "Game/GameEntity/ColorRemapSystem.h"

#include "Game/Entity/GameWorldSystems.h"

DURN_RTTI_CLASS(ColorRemapSystem, EntityWorldSystem);

ColorRemapSystem::ColorRemapSystem() { SetClass(&s_class); }

void RegisterColorRemapSystem() {
  Rtti::RegisterClass(&ColorRemapSystem::s_class);
  AddGameWorldSystemClass(&ColorRemapSystem::s_class, GameWorldSystemPlace::Content);
}
