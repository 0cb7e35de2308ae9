// `AiAnchor`: a map spot that one bot at a time may hold (a sniper's firing place). Every live anchor
// stands in one process-wide list; a bot claims one by writing its car's handle into `occupant` and
// gives it back by writing -1. An occupant that no longer lives leaves the anchor free. The anchor
// has no physics and no think of its own. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"

class alignas(16) AiAnchor : public BaseEntity {
 public:
  static ClassDescriptor s_class;

  AiAnchor();
  ~AiAnchor() override;
  AiAnchor(const AiAnchor&) = delete;
  AiAnchor& operator=(const AiAnchor&) = delete;
  // Whatever its definition says, an anchor makes no body.
  void InitPhysics() override {}

  static const Vector<AiAnchor*>& All();
  // Nobody living holds it: no occupant, or one that is gone or on its way out.
  bool IsFree() const {
    const EngineEntity* holder = EntityIdTable::Get(occupant);
    return !holder || holder->IsRemoved();
  }

  EntityHandle occupant = kNoEntityHandle;

 private:
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<AiAnchor, &AiAnchor::m_listIndex, 16>;
};
