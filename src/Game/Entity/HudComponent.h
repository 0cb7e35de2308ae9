// How an entity appears on the battle HUD and minimap: a presentation copied from a named HUD type
// definition, partly overridden by the entity's own definition, with six visibility modes. Scripts
// change the type and the HUD modes on the server; clients learn the type index and the HUD modes
// with the owner's network state. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "Game/Entity/ComponentStorages.h"

class BitStreamDelta;
class ScriptTable;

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
  // Copied into every entity's HUD record at its spawn: a type's few icons take no heap block.
  InlineVector<u32, 4> hudMapIcoList;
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

// A HUD type definition of the content data: the presentation an entity copies, and what the HUD
// windows read of the type itself. Name ids are ids of the global name table (0: none).
enum HudProgressType : u8 { HUD_PROGRESS_NONE = 0, HUD_PROGRESS_HP, HUD_PROGRESS_USE, HUD_PROGRESS_FILLED,
                            HUD_PROGRESS_HP_USE, HUD_PROGRESS_TTL, HUD_PROGRESS_PERK };
enum HudColorScheme : u8 { HUD_COLOR_SCHEME_DEFAULT = 0, HUD_COLOR_SCHEME_TEAM, HUD_COLOR_SCHEME_DEF };
enum HudMobRank : u8 { HUD_MOB_RANK_MEAT = 0, HUD_MOB_RANK_OFFICER, HUD_MOB_RANK_BOSS };

struct HudTypeDef : HudPresentation {
  u32 name = 0;  // NameTable id
  SharedString key;  // the same name interned, which the index finds by
  i16 index = -1;    // position in the sorted table once indexed
  u32 hudColorAlly = 0xFFFFFFFFu;
  u32 hudColorEnemy = 0xFFFFFFFFu;
  u32 colorUse = 0xFFFFFFFFu;
  bool colorUseGiven = false;
  u8 mobRank = HUD_MOB_RANK_MEAT;
  u32 mobTypeIco = 0;
  i32 team = -1;
  u32 hudIcoVip = 0;
  u32 hudMapIcoVip = 0;
  Vector<u32> hudMapIcoVipList;
  u32 hudTemplate = 0;
  u32 hudTemplateOutside = 0;
  f32 visibilityRadius = 0.0f;
  u8 progressType = HUD_PROGRESS_NONE;
  u8 progressCounterType = 0;  // 1 "game_timer"
  bool progressHideOnLimitedUse = false;
  bool primaryTask = true;
  bool mapOutPointer = false;
};

// The content's HUD type definitions. Loaded from the script table "HudTypeDef" (type name -> settings),
// then indexed: sorted by the name's hash (then text), each record's index its sorted position, and a
// 1,024-bucket chain index over the interned names, so a lookup by interned name compares no text.
// At most 4,095 types: the load refuses the rest with an error. The content loader installs it.
class HudTypeDefTable {
 public:
  static constexpr u32 kMaxDefs = 4095;
  static constexpr u32 kBuckets = 1024;

  // Appends a definition (its index is its position until indexed); null once kMaxDefs are held.
  HudTypeDef* Add(StringView name);
  // By text (any time), and by interned name (only once indexed; null before).
  const HudTypeDef* Find(StringView name) const;
  const HudTypeDef* Find(const SharedString& name) const;
  const HudTypeDef* At(i32 index) const;
  u32 Count() const { return m_defs.Size(); }
  bool Indexed() const { return m_indexed; }

  // Empties the table and the index.
  void Clear();
  // Clears, then reads every entry of `types` (a table of tables) with its defaults; entries whose key
  // is not text, whose value is not a table or whose name fails the definition name check are skipped
  // (the check logs). Returns the records made. Run BuildIndex after it.
  u32 LoadAll(const ScriptTable& types);
  void BuildIndex();

  static const HudTypeDefTable* Get() { return s_instance; }
  static void Install(const HudTypeDefTable* table) { s_instance = table; }

 private:
  void ReadRecord(HudTypeDef& d, const ScriptTable& t);
  Vector<HudTypeDef*> m_defs;
  Vector<u32> m_buckets;  // kBuckets heads once indexed, 0xFFFFFFFF ends a chain
  Vector<u32> m_chain;
  bool m_indexed = false;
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
