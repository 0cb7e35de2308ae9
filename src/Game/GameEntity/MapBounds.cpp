/*
 * Keeps a registry of live map bounds with one active pointer, and picks the HUD picture and box
 * that go with them. LoadHudMaps requests the pictures and HudMapsLoaded polls them, both through
 * installed callbacks that may be absent. Queries that need an active bound choose the default one
 * on demand. A separate path reads a map's XML to choose a picture without any live bound, and the
 * console hooks address bounds by their index in the registry.
 */
#include "Game/GameEntity/MapBounds.h"

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Core/Containers/Vector.h"
#include "Core/Guid.h"
#include "Core/Text/Parse.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/UnorderedObjectList.h"

DURN_RTTI_CLASS(MapBound, BaseEntity);

namespace {

using BoundList = UnorderedObjectList<MapBound, MapBound::kListIndex, 1>;
const Vector<MapBound*>& List() { return BoundList::All(); }

MapBound*& ActiveBound() {
  static MapBound* active = nullptr;
  return active;
}

const MapBoundTextures*& InstalledTextures() {
  static const MapBoundTextures* textures = nullptr;
  return textures;
}

f32 ScaleLengthSq(const MapBound* b) { return b->GetTransform().scale.LengthSq(); }

void FormatPicturePath(StringView mapName, StringView picture, String& out) {
  out.Format("levels/maps/%.*s/hudmaps/%.*s", mapName.size(), mapName.data(), picture.size(), picture.data());
}

}  // namespace

const PropertyRow kMapBoundRows[] = {
    {"hudmap_name", PropertyRow::kLevelAttribute | 2, nullptr, "m_hudmapName", DURN_FIELD(MapBound, m_hudmapName),
     PropertyKind::String},
};
const PropertyTable MapBound::s_properties = {kMapBoundRows, 1, &kBaseEntityActions};

void MapBoundTextures::Install(const MapBoundTextures* textures) { InstalledTextures() = textures; }

const MapBoundTextures& MapBoundTextures::Get() {
  // With nothing installed, callers get a table of null callbacks, so they test the single
  // callback they need and not the table.
  static const MapBoundTextures none;
  return InstalledTextures() ? *InstalledTextures() : none;
}

MapBound::MapBound() {
  m_localBoundsMin = Vec3(-0.5f, -0.5f, -0.5f);
  m_localBoundsMax = Vec3(0.5f, 0.5f, 0.5f);
  // A bound is never collision: it ignores the level's "collision" attribute.
  m_sceneFlags &= static_cast<u8>(~ENTITY_SCENE_ACCEPTS_COLLISION);
  BoundList::Add(this);
}

MapBound::~MapBound() {
  ReleaseTexture();
  BoundList::Remove(this);
  // Clearing the pointer keeps it from dangling; the next box or playable-area query then picks a
  // new default.
  if (ActiveBound() == this) ActiveBound() = nullptr;
}

void MapBound::ReleaseTexture() {
  if (m_texture && MapBoundTextures::Get().release) MapBoundTextures::Get().release(m_texture);
  m_texture = nullptr;
}

u32 MapBound::Count() { return List().Size(); }
MapBound* MapBound::At(u32 index) { return List()[index]; }
MapBound* MapBound::Active() { return ActiveBound(); }

// The address is compared with the live list, so an entity of another class needs no cast and
// simply matches nothing.
void MapBound::SetActive(EngineEntity* entity) {
  if (!entity || entity == ActiveBound()) return;
  for (MapBound* b : List())
    if (b == entity) ActiveBound() = b;
}

// Unlike LoadHudMaps, this also accepts a bound of zero scale, so a list that is not empty gives
// an active bound as long as it runs. The strict comparison keeps the first among equals.
void MapBound::ResetActiveToDefault() {
  MapBound* best = nullptr;
  for (MapBound* b : List())
    if (!best || ScaleLengthSq(b) > ScaleLengthSq(best)) best = b;
  ActiveBound() = best;
}

bool IsRelativePathPart(StringView part) {
  if (part.empty() || part[0] == '/' || part[0] == '\\') return false;
  u32 start = 0;
  // The loop includes the position one past the end so that the last part is tested too. In
  // "a/../b" the separator at 4 closes a part that starts at 2 and is "..", hence false; "a..b"
  // passes, because only a whole part counts.
  for (u32 i = 0; i <= part.size(); ++i) {
    if (i < part.size() && part[i] == '\0') return false;
    if (i == part.size() || part[i] == '/' || part[i] == '\\') {
      if (i - start == 2 && part[start] == '.' && part[start + 1] == '.') return false;
      start = i + 1;
    }
  }
  return true;
}

void MapBoundDefaultPicture(StringView guidText, String& out) {
  out.Assign("hudmap_");
  for (char c : guidText) out.PushBack(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

void MapBound::LoadHudMaps(StringView mapName) {
  if (!IsRelativePathPart(mapName)) {
    CORE_LOG(LOG_ERROR, "MapBound: map name '%.*s' leaves the map folders; no HUD maps loaded", mapName.size(),
             mapName.data());
    return;
  }
  MapBound* best = nullptr;
  f32 bestValue = 0.0f;
  String picture;
  // Each bound gives up its old texture before a new one is requested, so calling this again does
  // not leak references. A map name refused above returns earlier and leaves the old textures and
  // paths as they were.
  for (MapBound* b : List()) {
    b->ReleaseTexture();
    if (!b->m_hudmapName.Empty()) {
      picture.Assign(b->m_hudmapName.View());
    } else {
      const GuidText text = Guid::ToString(b->m_guid);
      MapBoundDefaultPicture(text.View(), picture);
    }
    // A refused picture leaves the bound without path or texture, and the continue also keeps it
    // out of the choice of the active bound below.
    if (!IsRelativePathPart(picture.View())) {
      CORE_LOG(LOG_ERROR, "MapBound: HUD map name '%s' leaves the map folder; not loaded", picture.Data());
      b->m_hudMapPath.Clear();
      continue;
    }
    FormatPicturePath(mapName, picture.View(), b->m_hudMapPath);
    WorldEntityTally::CountPlaced(WorldEntityTally::Kind::MapBound);
    if (MapBoundTextures::Get().load) b->m_texture = MapBoundTextures::Get().load(b->m_hudMapPath.Data());
    const f32 value = ScaleLengthSq(b);
    if (value > bestValue) {
      bestValue = value;
      best = b;
    }
  }
  if (best) ActiveBound() = best;
}

bool MapBound::HudMapsLoaded() {
  const MapBoundTextures& textures = MapBoundTextures::Get();
  if (!textures.isLoaded) return true;
  // Bounds without a texture are skipped, so a refused picture or a missing load callback does not
  // hold up the wait.
  for (const MapBound* b : List())
    if (b->m_texture && !textures.isLoaded(b->m_texture)) return false;
  return true;
}

// With 8 sectors and a cell size of 2, the width is 8 x 16 x 2 = 256, so x runs from -128 to 128.
Aabb MapBoundLandscapeBox(u32 sectorsX, u32 sectorsZ, f32 cellSize, f32 minHeight, f32 maxHeight) {
  const f32 halfWidth = static_cast<f32>(sectorsX) * 16.0f * cellSize * 0.5f;
  const f32 halfDepth = static_cast<f32>(sectorsZ) * 16.0f * cellSize * 0.5f;
  return Aabb{Vec3(-halfWidth, minHeight, -halfDepth), Vec3(halfWidth, maxHeight, halfDepth)};
}

bool MapBound::GetMapBounds(Matrix4& inverseTransform, Aabb& box, const Aabb* landscapeBox) {
  if (List().Empty()) {
    box = landscapeBox ? *landscapeBox : Aabb{Vec3(-1024, -1024, -1024), Vec3(1024, 1024, 1024)};
    inverseTransform = Matrix4::Identity();
    return false;
  }
  // The list is not empty here, so the reset finds a bound and the pointer read next is not null.
  if (!ActiveBound()) ResetActiveToDefault();
  const MapBound* b = ActiveBound();
  const Transform& t = b->GetTransform();
  // The box is scaled and moved but not rotated: a scale of 200 at x = 50 gives -50 to 150. The
  // rotation goes into the inverse matrix instead, which is built from position and rotation
  // without the scale.
  box.min = b->m_localBoundsMin * t.scale + t.position;
  box.max = b->m_localBoundsMax * t.scale + t.position;
  Transform rigid;
  rigid.position = t.position;
  rigid.rotation = t.rotation;
  inverseTransform = Matrix4::Inverse(rigid.ToMatrix());
  return true;
}

bool MapBound::InPlayableArea(const Vec3& p) {
  if (List().Empty()) return true;
  if (!ActiveBound()) ResetActiveToDefault();
  const MapBound* b = ActiveBound();
  const Transform& t = b->GetTransform();
  // The point is turned into the bound's own axes, so plain range tests suffice for a rotated box.
  // Scale stays in the limits: a scale of 200 on x allows local x from -100 to 100.
  const Vec3 local = t.rotation.InverseRotate(p - t.position);
  const Vec3 lo = b->m_localBoundsMin * t.scale, hi = b->m_localBoundsMax * t.scale;
  // Written so that a coordinate that is not a number fails every test.
  return local.x >= lo.x && local.x <= hi.x && local.y >= lo.y && local.y <= hi.y && local.z >= lo.z &&
         local.z <= hi.z;
}

namespace {

// The picture of the loaded document (null: the file did not load), as ChooseMapHudPicture.
bool ChoosePicture(StringView mapName, const XmlDocument* doc, MapBoundFilter filter, const void* filterContext,
                   String& outPath) {
  outPath.Clear();
  String picture;
  if (doc && IsRelativePathPart(mapName)) {
    XmlNode root = doc->Root().Child("MapBounds");
    f32 best = 0.0f;
    bool sawAccepted = false;
    String guid, name;
    for (XmlNode child = root.FirstChildElement(); child; child = child.NextSiblingElement()) {
      const bool accepted = filter && filter(child, filterContext);
      // Until a child is accepted, rejected ones compete as a fallback, which is also how a null
      // filter considers them all. With sizes 9 (rejected), 4 and 6 (both accepted), 9 is held
      // first, 4 replaces it because best restarts at 0, and 6 wins.
      if (!accepted && sawAccepted) continue;
      const f32 scaleLength = child.GetFloatAttribute("scaleLength", 0.0f);
      if (accepted && !sawAccepted) best = 0.0f;  // the earlier choice stays until beaten
      sawAccepted |= accepted;
      if (scaleLength > best) {
        const StringView g(child.GetAttribute("guid"));
        guid.Assign(StringView(g.data(), g.size() > 36 ? 36 : g.size()));
        name.Assign(child.GetAttribute("hudmap_name"));
        best = scaleLength;
      }
    }
    if (!name.Empty())
      picture.Assign(name.View());
    else if (!guid.Empty())
      MapBoundDefaultPicture(guid.View(), picture);
  }
  // A name that would leave the folder is emptied so that it ends in the same error and false as a
  // missing one.
  if (!picture.Empty() && !IsRelativePathPart(picture.View())) picture.Clear();
  if (picture.Empty()) {
    CORE_LOG(LOG_ERROR, "Failed to load ui map texture for '%.*s'.", mapName.size(), mapName.data());
    return false;
  }
  FormatPicturePath(mapName, picture.View(), outPath);
  return true;
}

}  // namespace

bool ChooseMapHudPicture(StringView mapName, const char* xmlText, size_t length, MapBoundFilter filter,
                         const void* filterContext, String& outPath) {
  XmlDocument doc;
  const bool loaded = xmlText && doc.LoadBuffer(xmlText, length);
  // Null or unparsable text goes on as a null document, so it takes the common failure path with
  // its log line.
  return ChoosePicture(mapName, loaded ? &doc : nullptr, filter, filterContext, outPath);
}

void* LoadMapHudTexture(StringView mapName, MapBoundFilter filter, const void* filterContext) {
  const MapBoundTextures& textures = MapBoundTextures::Get();
  XmlDocument doc;
  bool loaded = false;
  // The name is checked before it becomes part of a file path. A refused name skips the file, and
  // ChoosePicture then fails, which leads to the default texture.
  if (IsRelativePathPart(mapName)) {
    String file;
    file.Format("levels/maps/%.*s/mapbounds.xml", mapName.size(), mapName.data());
    loaded = doc.LoadFile(file.View());
  }
  String path;
  if (ChoosePicture(mapName, loaded ? &doc : nullptr, filter, filterContext, path))
    return textures.load ? textures.load(path.Data()) : nullptr;
  return textures.defaultTexture ? textures.defaultTexture() : nullptr;
}

namespace {

i32 IndexOf(const MapBound* bound) {
  for (u32 i = 0; i < List().Size(); ++i)
    if (List()[i] == bound) return static_cast<i32>(i);
  return -1;
}

bool IsDigits(StringView text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void FillMapBoundConsoleHooks(GameModuleConsoleHooks& hooks) {
  hooks.mapBoundCount = [] { return MapBound::Count(); };
  hooks.mapBoundExtent = [](u32 index) {
    return index < MapBound::Count() ? ScaleLengthSq(MapBound::At(index)) : 0.0f;
  };
  // Names are tried before handles, so a bound named "12" is found ahead of one whose handle is
  // 12. The result is a list position, which a removal can change, so it should be used at once.
  hooks.findMapBound = [](StringView nameOrId) -> i32 {
    for (u32 i = 0; i < MapBound::Count(); ++i)
      if (MapBound::At(i)->GetName().sv() == nameOrId.sv()) return static_cast<i32>(i);
    if (!IsDigits(nameOrId)) return -1;
    const u32 handle = ParseUnsigned(nameOrId);
    for (u32 i = 0; i < MapBound::Count(); ++i)
      if (MapBound::At(i)->m_handle == handle) return static_cast<i32>(i);
    return -1;
  };
  hooks.activeMapBound = [] { return IndexOf(MapBound::Active()); };
  hooks.setActiveMapBound = [](i32 index) {
    // An index of -1, as the find hook gives for no match, is ignored and the active bound stays.
    if (index >= 0 && static_cast<u32>(index) < MapBound::Count())
      MapBound::SetActive(MapBound::At(static_cast<u32>(index)));
  };
}

void MapBound::DebugInfo(void* view) {
  BaseEntity::DebugInfo(view);
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

void MapBound::Draw(DebugDrawView& view) const {
  const Matrix4 placement = GetTransform().ToMatrixWithScale();
  // Both arrows start at the centre of the top face. One ends at the middle of its +z edge, the
  // other at the centre of the bottom face, so with a vertical scale of 20 it is 20 units long.
  const Vec3 from = placement.TransformPoint(Vec3(0.0f, 0.5f, 0.0f));
  view.AddArrow(from, placement.TransformPoint(Vec3(0.0f, 0.5f, 0.5f)), kDebugColour);
  view.AddArrow(from, placement.TransformPoint(Vec3(0.0f, -0.5f, 0.0f)), kDebugColour);
}
