// Coloured outlines. An entity that wants one carries an `OutlineComponent`; refreshing it computes
// the colour (0 own, 1 friendly or forced, 2 enemy, -1 none) and switches the outline of the entity
// and of every descendant without an outline component of its own. The players' colours are given
// only to a spectating instance (no local player) under gameplay rules of mode 1 or 2. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Game/Entity/ComponentStorages.h"

struct OutlineComponent {
  EngineEntity* entity = nullptr;
  bool playerOwned = false;
  bool enemyOutline = false;
  bool forcedOutline = false;
  bool outlineWanted = false;

  void Refresh();
  void Apply();
  // The colour Apply gives, -1 for none.
  i32 Colour() const;
  using Targets = InlineVector<EngineEntity*, 64>;
  void CollectTargets(Targets& out) const;
  // Every record of every world (the outline switch's change callback); only while the game services
  // are connected. Always true.
  static bool RefreshAll();

  // How an outline reaches a target (the entity's own item by default).
  using Setter = void (*)(EngineEntity* target, bool show, i32 colour);
  static void SetSetter(Setter setter);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using OutlineComponentType = ComponentType<OutlineComponent, ComponentStorageKind::Inline, 64>;
