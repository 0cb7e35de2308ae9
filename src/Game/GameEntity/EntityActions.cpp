/*
 * Binds action names to small functions that change the entity they are called on: its removal,
 * drawing, AI thinking and damageable flag. The functions receive a plain EngineEntity, and those
 * that need more cast it down first.
 */
#include "Game/GameEntity/EntityActions.h"

#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"

namespace {
// The cast is unchecked, so these rows may serve only classes that derive from BaseEntity.
BaseEntity& Base(EngineEntity* self) { return *static_cast<BaseEntity*>(self); }

// Changes one bit and keeps the other setup flags; the casts narrow the int that the bit
// operations produce.
void SetDamageable(EngineEntity* self, bool on) {
  self->m_setupFlags = on ? static_cast<u8>(self->m_setupFlags | kEntityDamageable)
                          : static_cast<u8>(self->m_setupFlags & ~kEntityDamageable);
}

// The lambdas capture nothing: what they act on comes in through self. The table's count follows
// from the array's size.
const PropertyRow kRows[] = {
    {"Remove", PropertyRow::kActionRow, [](EngineEntity* self, const ActionCallContext&) { self->Remove(); },
     "ActionRemove"},
    {"EnableDrawing", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { self->SetHidden(false); }, "ActionEnableDrawing"},
    {"DisableDrawing", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { self->SetHidden(true); }, "ActionDisableDrawing"},
    {"EnableAi", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { Base(self).EnableAiThink(true); }, "ActionEnableAiThink"},
    {"DisableAi", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { Base(self).EnableAiThink(false); }, "ActionDisableAiThink"},
    {"SetDamageable", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { SetDamageable(self, true); }, "ActionSetDamageable"},
    {"SetUndamageable", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { SetDamageable(self, false); }, "ActionSetUndamageable"},
    {"ClearTargetEvents", PropertyRow::kActionRow, [](EngineEntity*, const ActionCallContext&) {},
     "ActionClearTargetEvents"},
};
}  // namespace

// The engine entity has no table of its own.
const PropertyTable kBaseEntityActions = {kRows, sizeof(kRows) / sizeof(kRows[0]), nullptr};
