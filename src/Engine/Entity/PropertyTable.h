// Reflected property tables of entity classes: a chain of row arrays, the class's own first, then its
// bases'. A row with flag bit 3 (kActionRow) is an action that action events can deliver; its handler
// receives the call context. The field rows that level files read and write share the same tables: a
// field row names the member it stands for, finds it in an object and gives its kind.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;
class PropertyValue;

struct ActionCallContext {
  EngineEntity* activator;  // null when none or gone
  EngineEntity* sender;
  const PropertyValue* parameter;
};

// Called on the target; the handler casts `self` to the class that declares the row.
using ActionHandler = void (*)(EngineEntity* self, const ActionCallContext& context);
// The address of a field row's member in `self` (an object of the declaring class).
using FieldAccessor = void* (*)(EngineEntity* self);

enum class PropertyKind : u8 { None, Bool };

struct PropertyRow {
  static constexpr u32 kActionRow = 8;

  const char* name;  // the serialised name
  u32 flags;
  ActionHandler handler;          // action rows only
  const char* member = nullptr;   // the member or action it stands for
  FieldAccessor field = nullptr;  // field rows only
  PropertyKind kind = PropertyKind::None;
};

struct PropertyTable {
  const PropertyRow* rows;
  u32 count;
  const PropertyTable* base;  // the parent class's table, null at the root
};
