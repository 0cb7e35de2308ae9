/*
 * Lets a level change how two groups regard each other. The property rows expose the two group
 * numbers and three actions; each action runs its own ApplyRow instance, which passes a fixed kind
 * (0, 1 or 2) to Apply. Apply checks the groups and forwards the change to the shared
 * RelationshipTable.
 */
#include "Game/Entity/LogicChangeRelationship.h"

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/RelationshipTable.h"

DURN_RTTI_CLASS(LogicChangeRelationship, BaseEntity);

namespace {
// The kind is a template argument, so each row can hold a plain function pointer. The cast
// requires self to be a LogicChangeRelationship, and the result of Apply is dropped.
template <u8 kKind>
void ApplyRow(EngineEntity* self, const ActionCallContext&) {
  static_cast<LogicChangeRelationship*>(self)->Apply(kKind);
}
const PropertyRow kRows[] = {
    {"group1", PropertyRow::kLevelAttribute, nullptr, "m_group1",
     [](EngineEntity* self) -> void* { return &static_cast<LogicChangeRelationship*>(self)->m_group1; },
     PropertyKind::Int},
    {"group2", PropertyRow::kLevelAttribute, nullptr, "m_group2",
     [](EngineEntity* self) -> void* { return &static_cast<LogicChangeRelationship*>(self)->m_group2; },
     PropertyKind::Int},
    {"SetFriends", PropertyRow::kActionRow, &ApplyRow<0>, "ActionSetFriendly"},
    {"SetNeutral", PropertyRow::kActionRow, &ApplyRow<1>, "ActionSetNeutral"},
    {"SetEnemies", PropertyRow::kActionRow, &ApplyRow<2>, "ActionSetHostile"},
};
}  // namespace

const PropertyTable LogicChangeRelationship::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]),
                                                             &kBaseEntityActions};

bool LogicChangeRelationship::Apply(u8 kind) {
  // The unsigned cast lets one comparison reject both ends: a group of −1 becomes 4294967295,
  // which is above the limit.
  if (static_cast<u32>(m_group1) >= RelationshipTable::kGroupCount ||
      static_cast<u32>(m_group2) >= RelationshipTable::kGroupCount) {
    CORE_LOG(LOG_ERROR, "LogicChangeRelationship: one of group is not specified. Group1: %d, group2: %d", m_group1,
             m_group2);
    return false;
  }
  RelationshipTable* table = RelationshipTable::Get();
  if (!table) {
    CORE_LOG(LOG_ERROR, "LogicChangeRelationship: no relationship table for groups %d, %d", m_group1, m_group2);
    return false;
  }
  return table->SetRelationship(m_group1, m_group2, kind);
}
