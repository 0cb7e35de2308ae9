// Map bounds: the boxes (position, rotation and scale of a unit box) that tell the HUD minimap which
// part of the world it shows and which pre-rendered picture belongs to it. A map may hold several;
// one is active at a time, by default the largest. Windows outside a battle find a map's picture
// through the map's "mapbounds.xml" without loading the level.
//
// Picture loads go through `MapBoundTextures` (the texture manager installs it); without it the bounds
// only keep their picture paths.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Math/Box.h"
#include "Core/Math/Matrix4.h"
#include "Core/Text/String.h"
#include "Game/Entity/BaseEntity.h"

class XmlNode;
struct GameModuleConsoleHooks;

struct MapBoundTextures {
  // An asynchronous request of the texture at `path` (priority 0); returns its reference.
  void* (*load)(const char* path) = nullptr;
  void (*release)(void* texture) = nullptr;
  // The manager's default texture ("textures/default").
  void* (*defaultTexture)() = nullptr;
  // Whether a requested texture has loaded; without it a request counts as loaded at once.
  bool (*isLoaded)(void* texture) = nullptr;

  static void Install(const MapBoundTextures* textures);
  static const MapBoundTextures& Get();
};

class DebugDrawView;

class MapBound : public BaseEntity {
 public:
  static ClassDescriptor s_class;

  MapBound();
  ~MapBound() override;

  // "hudmap_name" on top of the base entity's table: the level file names the picture.
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // Explicit picture name (property "hudmap_name"); empty: "hudmap_" and the GUID in lower case.
  String m_hudmapName;

  const String& HudMapPath() const { return m_hudMapPath; }
  void* HudMapTexture() const { return m_texture; }

  // Live bounds in construction order (until the first removal moves the last into the hole).
  static u32 Count();
  static MapBound* At(u32 index);
  static MapBound* Active();
  // Activates the entity when it is a live bound; anything else is ignored.
  static void SetActive(EngineEntity* entity);
  // The largest bound by squared scale length (the first among equals), or none.
  static void ResetActiveToDefault();
  // Requests the picture of every bound ("levels/maps/<map>/hudmaps/<picture>") and activates the
  // largest bound with a positive squared scale length (none: the active bound stays). A map or picture
  // name with a ".." part, or an absolute one, is refused with an ERROR: it would leave the map folder.
  static void LoadHudMaps(StringView mapName);
  // Every live bound's requested picture has loaded (the level waits for them before it starts).
  static bool HudMapsLoaded();
  // The minimap's box and inverse transform. Without bounds: the landscape box (the given one, or
  // +-1024 without a landscape), the identity and false.
  static bool GetMapBounds(Matrix4& inverseTransform, Aabb& box, const Aabb* landscapeBox);
  // The playable area: whether `p` lies in the active bound (the default one when none is active), its
  // unit box through the bound's position, rotation and scale, faces included. True without bounds (the
  // map then sets no edge of its own); a point that is not a number lies outside.
  static bool InPlayableArea(const Vec3& p);

  // Two white arrows in the bound's box space: towards its +z side and down its vertical axis.
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;
  static constexpr u32 kDebugColour = 0xFFFFFFFFu;

 private:
  void ReleaseTexture();
  String m_hudMapPath;
  void* m_texture = nullptr;
  i32 m_listIndex = -1;

 public:
  static constexpr i32 MapBound::*kListIndex = &MapBound::m_listIndex;
};

// The map-bound fields of the game module's console hooks ("mapBound_set", "mapBound_reset"): the
// live bounds by index, their size as the squared scale length, a bound found by entity name or by
// its numeric entity handle, and the active bound. The application installs the filled hooks.
void FillMapBoundConsoleHooks(GameModuleConsoleHooks& hooks);

// The landscape's box: SectorsX x 16 x CellSize wide, SectorsZ x 16 x CellSize deep, centred on the
// origin, between the landscape's heights.
Aabb MapBoundLandscapeBox(u32 sectorsX, u32 sectorsZ, f32 cellSize, f32 minHeight, f32 maxHeight);

// "hudmap_" and the GUID text with A-Z in lower case.
void MapBoundDefaultPicture(StringView guidText, String& out);

// Whether a "mapbounds.xml" child suits the caller's gameplay, environment and festivals (the scene
// layer filter's test); null: no filter.
using MapBoundFilter = bool (*)(const XmlNode& child, const void* context);

// The picture of a map that is not loaded, from the text of its "mapbounds.xml": the child with the
// largest positive "scaleLength" among the accepted ones (all, while none is accepted), its
// "hudmap_name", else "hudmap_" and its GUID. True with the path "levels/maps/<map>/hudmaps/<picture>";
// false (ERROR "Failed to load ui map texture for '<map>'.") when the text yields no picture or a name
// would leave the map folder (the caller then uses the default texture).
bool ChooseMapHudPicture(StringView mapName, const char* xmlText, size_t length, MapBoundFilter filter,
                         const void* filterContext, String& outPath);

// The same for the map's "levels/maps/<map>/mapbounds.xml" through the file system: the requested
// texture, or the default texture when no picture is found.
void* LoadMapHudTexture(StringView mapName, MapBoundFilter filter, const void* filterContext);

// True for a relative path part that cannot climb out of its folder: not empty, not absolute, no ".."
// part and no NUL.
bool IsRelativePathPart(StringView part);
