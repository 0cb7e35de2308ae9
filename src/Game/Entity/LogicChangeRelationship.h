// `LogicChangeRelationship`: level logic that makes two relationship groups friends, neutral or
// enemies on the running game logic's table when an action event reaches it ("SetFriends",
// "SetNeutral", "SetEnemies"). The groups come from the level attributes "group1" and "group2";
// one left unset (or outside 0..64) makes every action log and change nothing.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/BaseEntity.h"

class LogicChangeRelationship : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;

  LogicChangeRelationship() { SetClass(&s_class); }
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // False (ERROR) for a group outside 0..64 or when no game logic holds a table.
  bool Apply(u8 kind);

  i32 m_group1 = -1;
  i32 m_group2 = -1;
};
