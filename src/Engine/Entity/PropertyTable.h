// Reflected property tables of entity classes: a chain of row arrays, the class's own first, then its
// bases'. A row with flag bit 3 (kActionRow) is an action that action events can deliver; its handler
// receives the call context. The field rows that level files read and write share the same tables: a
// field row names the member it stands for, finds it in an object and gives its kind. Level attribute
// rows (kLevelAttribute) are read and written by name; event-list rows (kEventList) keep the spawners
// of one of the class's event lists.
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

// The accessor of field row `member` of `Class`.
#define DURN_FIELD(Class, member) [](EngineEntity* self) -> void* { return &static_cast<Class*>(self)->member; }

// The member type of a field row (the level-file type codes): 1 i32, 2 colour (u32, ARGB), 3 f32,
// 4 bool, 5 String, 6 shared text (a String here), 7 NameTable id, 8 Guid, 9 no text form, 10 Vec3,
// 11 Vec4, 12 direction (a Vec3 kept at unit length).
enum class PropertyKind : u8 {
  None = 0,
  Int = 1,
  Color = 2,
  Float = 3,
  Bool = 4,
  String = 5,
  SharedString = 6,
  Name = 7,
  Guid = 8,
  Opaque = 9,
  Vec3 = 10,
  Float4 = 11,
  Direction = 12,
};

struct PropertyRow {
  static constexpr u32 kLevelAttribute = 4;  // a field the level file stores as an attribute
  static constexpr u32 kActionRow = 8;
  static constexpr u32 kEventList = 16;      // an action-event list (ActionEventSpawner* member)

  const char* name;  // the serialised name
  u32 flags;
  ActionHandler handler;          // action rows only
  const char* member = nullptr;   // the member or action it stands for
  FieldAccessor field = nullptr;  // field rows only
  PropertyKind kind = PropertyKind::None;
  const char* spawner = nullptr;  // event-list rows: the "Spawner" name of their elements
};

struct PropertyTable {
  const PropertyRow* rows;
  u32 count;
  const PropertyTable* base;  // the parent class's table, null at the root
};
