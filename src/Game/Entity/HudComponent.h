// How an entity appears on the battle HUD and minimap: a presentation copied from a named HUD type
// definition, partly overridden by the entity's own definition, with six visibility modes. Scripts
// change the type and the HUD modes on the server; clients learn the type index and the HUD modes
// with the owner's network state. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Game/Entity/ComponentStorages.h"

class BitStreamDelta;

enum HudType : u8 {
  HUD_DEFAULT = 0,
  HUD_CAR,
  HUD_BASE,
  HUD_COMMON,
  HUD_MOB,
  HUD_TASK,
  HUD_INFO,
  HUD_ACTIVATABLE,
  HUD_TEMPORARY,
  HUD_UNKNOWN = 9,
};
enum HudVisibility : u8 {
  HUD_VIS_NONE = 0,
  HUD_VIS_RADAR_COMPONENT,
  HUD_VIS_SIGHT,
  HUD_VIS_OWN_RADAR,
  HUD_VIS_RADIUS,
  HUD_VIS_ATTACHED,
  HUD_VIS_AIM_SIGHT,
  HUD_VIS_UNKNOWN = 7,
};
// Exact names "none" … "aim_sight"; anything else is 7.
HudVisibility HudVisibilityFromName(StringView name);

// What a HUD type definition gives an entity's marker and map icon.
struct HudPresentation {
  u8 hudType = HUD_DEFAULT;
  u32 hudColor = 0;
  u32 hudIco = 0;  // NameTable ids
  u32 hudMapIco = 0;
  Vector<u32> hudMapIcoList;
  String uiName;
  String quickMsgUiName;
  u8 visibility[6] = {};  // HUD, HUD ally, HUD enemy, map, map ally, map enemy
  u8 colorScheme = 0;
  bool vipView = false;
  bool markerOnTop = false;
  f32 minPosDelta = 0.0f;
  f32 posDelta = 0.0f;
  f32 posShift = 0.0f;
  f32 markerOffScreenMaxDist = 0.0f;
  String mapText;
};

// A HUD type definition of the content data.
struct HudTypeDef : HudPresentation {
  u32 name = 0;  // NameTable id
  i16 index = -1;
};

// The content's HUD type definitions, indexed by position. The content loader installs it.
class HudTypeDefTable {
 public:
  // Appends a definition (its index is its position); null once 32,767 are held.
  HudTypeDef* Add(StringView name);
  const HudTypeDef* Find(StringView name) const;
  const HudTypeDef* At(i32 index) const;
  u32 Count() const { return m_defs.Size(); }

  static const HudTypeDefTable* Get() { return s_instance; }
  static void Install(const HudTypeDefTable* table) { s_instance = table; }

 private:
  Vector<HudTypeDef*> m_defs;
  static const HudTypeDefTable* s_instance;

 public:
  ~HudTypeDefTable();
};

struct HudComponent {
  EngineEntity* entity = nullptr;
  u32 hudTypeName = 0;  // NameTable id
  u32 defName = 0;
  i16 hudTypeIndex = -1;
  HudPresentation shown;  // the applied definition's, with the owner definition's overrides
  // The quick-message icon over the entity: its type (4: none) and the game time it was set (seconds).
  u32 quickMsgIconType = 4;
  f64 quickMsgIconTime = 0.0;

  void SetHudType(StringView name);
  void ApplyHudTypeDef(const HudTypeDef* def);
  void SetVisibility(StringView mode);
  // The type index as 16 bits, then the three HUD modes.
  void WriteNetState(BitStreamDelta& stream) const;
  // An index other than the current one, within the table, applies that definition (index 0 too); a
  // failed read changes nothing.
  bool ReadNetState(BitStreamDelta& stream);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using HudComponentType = ComponentType<HudComponent, ComponentStorageKind::Pooled, 128>;
