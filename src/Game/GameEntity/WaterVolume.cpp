/*
 * Runs a body of water from spawn to removal: it reads the material, builds the surface mesh,
 * registers it with the scene's water container, creates a touch-only physics body and starts
 * splashes on contact. Moves and depth edits go through UpdatePoints, which rebuilds the mesh, the
 * render record and the local bounds, while SetAttribute picks the work that each kind of material
 * edit needs. Drawing depends on textures: LoadTextures either registers the water at once or
 * parks the references in a WaterLoadTextureComponent, and UpdatePoints leaves the renderer alone
 * while that component exists.
 */
#include "Game/GameEntity/WaterVolume.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Text/String.h"
#include "Core/Utils/Misc/ClipboardText.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/WaterContainer.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/GameEntity/CollisionReaction.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/ShapedBodies.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/WaterLoadTextureComponent.h"

DURN_RTTI_CLASS(WaterVolume, PathObject);

CVar car_flatCollisionEffectSpeed("car_flatCollisionEffectSpeed", CVAR_FLOAT, "40");

namespace {
// Shared by all volumes. Setting it reloads nothing; it is read at the next precache, spawn or
// texture load.
bool g_layeredWater = true;
// 1 / 3.6, from km/h to m/s: the default threshold of 40 becomes about 11.1.
constexpr f32 kMsPerKmh = 0.2777778f;

}  // namespace

// Callers must go by the result and not by `out`: for a car that is too slow, `out.effect` is
// already filled in when false is returned.
bool ChooseWaterSplash(const GameMaterial& material, bool isCar, f32 verticalSpeed, const Vec3& otherBoundsMin,
                       const Vec3& otherBoundsMax, WaterSplash& out) {
  out = WaterSplash{};
  if (isCar) {
    out.effect = material.NameOf("car_collision_water_fx_flat");
    // The negated comparison also turns away a speed that is NaN, and a speed exactly at the
    // threshold makes no splash.
    if (!out.effect || !(std::fabs(verticalSpeed) > car_flatCollisionEffectSpeed.Float() * kMsPerKmh)) return false;
    for (u32 i = 0; i < 3; ++i) out.params[i] = material.effects_color[i];
    out.params[3] = 1.0f;
    return true;
  }
  out.effect = material.NameOf("water_splash_effect");
  if (!out.effect) return false;
  const f32 diagonal = (otherBoundsMax - otherBoundsMin).Length();
  // A box of 1 by 2 by 2 has a diagonal of 3 and gives size 1; larger boxes are clamped to the
  // same value.
  const f32 size = diagonal / 3.0f;
  // Clamping would let a NaN through, so a size that is not finite becomes 0 first.
  out.params[0] = std::isfinite(size) ? std::clamp(size, 0.0f, 1.0f) : 0.0f;
  out.params[1] = out.params[2] = out.params[3] = 1.0f;
  return true;
}

void WaterVolume::SetLayeredWaterAvailable(bool available) { g_layeredWater = available; }
bool WaterVolume::LayeredWaterAvailable() { return g_layeredWater; }

void WaterVolume::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The comparison with Precache stops endless recursion should the lookup for the base class
  // yield this same routine.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&PathObject::s_class); base && base != &Precache)
    base(set, def, element);
  Vector<String> paths;
  WaterPrecachePaths(element, g_layeredWater, paths);
  for (const String& path : paths) set.AddTexture(NameTable::Intern(path.View()), 0);
}

void WaterVolume::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  const XmlNode* node = xmlNode && !xmlNode->IsNull() ? xmlNode : nullptr;
  // Read before the points and textures are handled: UpdatePoints takes the depth from the
  // material and LoadTextures its parameters.
  ReadWaterMaterial(defTable, node, g_layeredWater, m_material);
  PathObject::Spawn(transform, defTable, xmlNode);
  if (!m_path.Area()) CreateArea();
  // Until LoadTextures sets m_texturesRequested, UpdatePoints builds the mesh and the bounds but
  // does not register the water.
  UpdatePoints(false);
  LoadTextures(true);
}

void WaterVolume::LoadTextures(bool spawning) {
  m_texturesRequested = true;
  // The new references are taken before an older waiting set is given back, so a texture in both
  // sets stays referenced throughout. When the set is already complete, this holder returns its
  // references at the end of the method, after the renderer has been called.
  WaterTextureHolder loaded;
  loaded.Load(m_material.params, g_layeredWater);
  auto* storage = WaterLoadTextureComponentType::StorageOf(this);
  WaterLoadTextureComponent* waiting = storage ? storage->Find(this) : nullptr;
  if (loaded.IsComplete()) {
    // An older, still loading set no longer matters.
    if (waiting) storage->Remove(this);
    // `waiting` may point at a removed component by now; it is tested only for having been set. A
    // water that was waiting has no instance to update, so it needs the full registration.
    if (spawning || waiting || !m_renderRegistered)
      UpdateRenderInstance();
    else
      UpdateRenderMaterial();  // textures all in: a change of parameters
    return;
  }
  if (!storage) {
    CORE_LOG(LOG_ERROR, "WaterVolume '%.*s': no store to wait for its textures in; drawn before they load",
             static_cast<int>(GetName().len), GetName().ptr);
    UpdateRenderInstance();
    return;
  }
  CORE_CHECK(!spawning || !waiting);
  // Water that was drawn with the old textures disappears until the new ones are in.
  RemoveRenderInstance();
  // A component that is already waiting is reused; the move assignment below gives back its older
  // set.
  if (!waiting) waiting = storage->Add(this);
  // Both parts: a legacy set left out would count as loaded and the water would show untextured.
  waiting->textures = static_cast<WaterTextureHolder&&>(loaded);
}

WaterVolume::~WaterVolume() { RemoveRenderInstance(); }

namespace {
WaterContainer* WaterOf(const EngineEntity& e) {
  ::Scene* scene = e.World() ? e.World()->GetScene() : nullptr;
  return scene ? &scene->Water() : nullptr;
}
}  // namespace

// Can be called repeatedly: the handle is forgotten even when the world has no scene to remove it
// from.
void WaterVolume::RemoveRenderInstance() {
  if (m_renderInstance != kNoSceneItem)
    if (WaterContainer* water = WaterOf(*this)) water->RemoveItem(m_renderInstance);
  m_renderInstance = kNoSceneItem;
  m_renderRegistered = false;
}

void WaterVolume::UpdateRenderInstance() {
  const AreaShape* area = m_path.Area();
  if (!area) return;
  if (!area->IsValid()) {
    RemoveRenderInstance();
    return;
  }
  // Rebuilt here so that the record below describes the current area, whichever caller got here.
  UpdateSurface();
  WaterInstanceDesc record;
  record.itemFlags = m_layerMask | m_extraLayerMask;
  record.itemParam = static_cast<u32>(m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup);
  record.materialInfo = m_material.params;
  WaterMeshDesc& mesh = record.mesh;
  mesh.waterLevel = m_grid.height;
  mesh.width = m_grid.width;
  mesh.depth = m_grid.depth;
  mesh.extentMin[0] = m_grid.minX;
  mesh.extentMin[1] = m_grid.minZ;
  mesh.extentMax[0] = m_grid.maxX;
  mesh.extentMax[1] = m_grid.maxZ;
  // These pointers lead into the vectors of m_surface and hold only until the next UpdateSurface,
  // so a rebuild must be followed by a new call of this method, as UpdatePoints does.
  mesh.triangles = m_surface.indices.Data();
  mesh.vertices = m_surface.vertices.Data();
  mesh.triangleCount = m_surface.triangleCount;
  mesh.vertexCount = m_surface.vertexCount;
  // Set before the container test, so that without a scene a later LoadTextures with complete
  // textures takes the parameter path, where UpdateRenderMaterial returns early.
  m_renderRegistered = true;
  WaterContainer* water = WaterOf(*this);
  if (!water) return;

  if (m_renderInstance != kNoSceneItem) {
    CORE_CHECK(water->IsValidHandle(m_renderInstance));
    // For an existing instance only the item fields and the mesh are replaced. The material in the
    // kept record is left alone, so a material edit has to go through UpdateRenderMaterial.
    WaterInstanceDesc& kept = water->DescriptionAt(water->Resolve(m_renderInstance));
    kept.itemParam = record.itemParam;
    kept.itemFlags = record.itemFlags;
    kept.mesh = record.mesh;
    WaterRenderer::SetMesh(*water, m_renderInstance, record.mesh);
    WaterRenderer::SetInstanceRecord(*water, m_renderInstance, kept);
    return;
  }
  SyncLoadBlameScope quiet;
  m_renderInstance = WaterRenderer::AddWater(*water);
  water->DescriptionAt(water->Resolve(m_renderInstance)) = record;
  // World() and its scene need no test here, since WaterOf has just found the container through
  // them. With 8 sectors and a cell size of 2 the extent is 8 * 16 * 2 = 256.
  if (const SceneLandscapeLoader* land = World()->GetScene()->Landscape())
    water->SetLandscapeExtent(static_cast<f32>(land->SectorsX()) * 16.0f * land->CellSize(),
                              static_cast<f32>(land->SectorsZ()) * 16.0f * land->CellSize());
  else
    water->SetLandscapeExtent(0.0f, 0.0f);
  WaterRenderer::SetMesh(*water, m_renderInstance, record.mesh);
  WaterRenderer::SetTransform(*water, m_renderInstance, record.transform);
  WaterRenderer::SetMaterial(*water, m_renderInstance, record.materialInfo);
  WaterRenderer::SetInstanceRecord(*water, m_renderInstance, record);
}

// Without an instance nothing is lost: a later registration copies m_material.params as it then
// stands.
void WaterVolume::UpdateRenderMaterial() {
  WaterContainer* water = WaterOf(*this);
  if (!water || m_renderInstance == kNoSceneItem) return;
  SyncLoadBlameScope quiet;
  WaterRenderer::UpdateMaterial(*water, m_renderInstance, m_material.params);
}

void WaterVolume::DrawDebugSurface(DebugDrawView& view, f32 cameraHeight) const {
  const AreaShape* area = m_path.Area();
  WaterContainer* water = WaterOf(*this);
  if (m_renderInstance == kNoSceneItem || !area || !water) return;
  CORE_CHECK(water->IsValidHandle(m_renderInstance));
  const u32 resource = water->Record(m_renderInstance).transformView;
  if (!resource || area->Triangles().Empty()) return;
  const f32 surface = m_grid.height;
  // The lift grows with the camera's height above the water: 0.55 at 1000 units, and no less than
  // 0.0505 at or below the surface.
  const f32 o = std::fmax(cameraHeight - surface, 1.0f) * 0.0005f + 0.05f;
  Vector<Vec3> corners;
  corners.Reserve(area->Triangles().Size() * 3);
  for (const AreaTriangle& t : area->Triangles())
    for (const Vec4& c : t.corners) corners.PushBack(Vec3(c.x, surface + o, c.z));
  view.AddPrimitive(corners.Data(), area->Triangles().Size(), resource);
  view.AddInstance(6, Vec3(0.0f, o * 0.5f, 0.0f), 0x7FFF0000u);
}

void WaterVolume::Save(XmlNode* xmlNode, bool transformOmitted) {
  PathObject::Save(xmlNode, transformOmitted);
  if (xmlNode) SaveWaterMaterial(m_material, *xmlNode);
}

bool WaterVolume::SetAttribute(StringView name, StringView text) {
  String value;
  // SetWaterProperty is handed a bare pointer, which cannot carry the length of the view, so the
  // text is copied into a String first.
  value.Assign(text);
  switch (SetWaterProperty(m_material, name, value.Data())) {
    case WaterPropertyChange::Depth: UpdatePoints(true); return true;
    case WaterPropertyChange::WaterType:
      // The type selects the game material of the body, so the body is rebuilt and not just the
      // drawn material.
      ReleasePhysics();
      InitPhysics();
      UpdateRenderMaterial();
      return true;
    case WaterPropertyChange::Textures: LoadTextures(false); return true;
    case WaterPropertyChange::Parameters: UpdateRenderMaterial(); return true;
    case WaterPropertyChange::ExportFlag: return true;
    // A refused value ends here; the base entity is not offered the key.
    case WaterPropertyChange::Refused: return false;
    case WaterPropertyChange::Unchanged:
    case WaterPropertyChange::NotMine: break;
  }
  return PathObject::SetAttribute(name, text);
}

void WaterVolume::UpdateSurface() {
  const AreaShape* area = m_path.Area();
  if (!area || !area->IsValid() || !BuildWaterSurfaceMesh(*area, kWaterCellSize, GetName(), m_grid, m_surface)) {
    // Grid and mesh are reset together, so a failed build leaves no extents or triangles of the
    // previous surface behind.
    m_grid = WaterSurfaceGrid();
    m_surface = WaterSurfaceMesh();
  }
}

void WaterVolume::UpdatePoints(bool recreatePhysics) {
  PathObject::UpdatePoints(recreatePhysics);
  UpdateSurface();
  // A water still waiting for its textures stays out of the renderer until they are in.
  if (m_texturesRequested && !WaterLoadTextureComponentType::Get(this)) UpdateRenderInstance();
  // An empty path would leave the bounds below at plus and minus infinity, so short paths get a
  // unit box around the origin.
  if (m_path.Count() < 2) {
    m_localBoundsMin = Vec3(-0.5f, -0.5f, -0.5f);
    m_localBoundsMax = Vec3(0.5f, 0.5f, 0.5f);
    return;
  }
  // The world's up axis turned into the entity's frame, times the depth; subtracting it gives the
  // point at the bottom. Unrotated and with depth 5, the point (2, 0, 3) also contributes (2, -5,
  // 3), so y spans -5 to 0.
  const Vec3 down = GetTransform().rotation.InverseRotate(Vec3(0.0f, 1.0f, 0.0f)) * m_material.depth;
  Vec3 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
  for (const PathPoint& p : m_path.Points()) {
    for (const Vec3& v : {p.local, p.local - down}) {
      lo = Vec3(std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z));
      hi = Vec3(std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z));
    }
  }
  m_localBoundsMin = lo;
  m_localBoundsMax = hi;
}

bool WaterVolume::BuildHulls(Vector<Vector<Vec3>>& out) const {
  out.Clear();
  const AreaShape* area = m_path.Area();
  // Written as a negated comparison so that a NaN depth is refused along with one that is too
  // small.
  if (!(m_material.depth >= 0.001f) || !area || area->Vertices().Empty() || !area->IsValid()) return false;
  const f32 h = WaterPhysicsBottomHeight(*area, GetTransform().position.y, m_material.legacyWater,
                                         m_material.params.Float(kWaterDefaultDepth));
  const Vector<Vector<Vec4>> pieces = area->ConvexPartition(GetName());
  for (const Vector<Vec4>& piece : pieces) {
    Vector<Vec3>& hull = out.EmplaceBack();
    if (!BuildWaterHullPoints(piece, h, m_material.depth, GetTransform(), GetName(), hull)) {
      // All or nothing: one piece that cannot be built discards the earlier ones, so no body is
      // made from part of the water.
      out.Clear();
      return false;
    }
  }
  return !out.Empty();
}

const char* WaterVolume::PhysicsMaterialName() const {
  const char* name = WaterMaterialName(m_material.params.type);
  if (!*name) CORE_LOG(LOG_ERROR, "CreateBodyPhysics: WaterPhysics shape in scene uses undefined Material '%s'", name);
  return name;
}

void WaterVolume::InitPhysics() {
  // Noted before the early returns, so that a water that gets no body now is tried again when it
  // moves.
  m_physicsRequested = true;
  if (!(m_setupFlags & ENTITY_SETUP_COLLISION)) return;
  Vector<Vector<Vec3>> hulls;
  if (!BuildHulls(hulls)) return;
  const char* name = PhysicsMaterialName();
  const ::Material* material = *name ? FindGameMaterialPhysics(name) : nullptr;
  if (!material) {
    // PhysicsMaterialName has already logged an empty name; only a name that the game lacks is
    // reported here.
    if (*name) CORE_LOG(LOG_ERROR, "CreateBodyPhysics: WaterPhysics shape in scene uses undefined Material '%s'", name);
    material = Physics::GameMaterialPhysics(-1);
  }
  Vector<ShapeDesc> shapes;
  HullShapes(hulls, material, shapes);
  // The hull points are in the entity's unscaled frame: the body carries the scale.
  if (!CreateShapedMainBody(*this, shapes.Data(), shapes.Size(), GetTransform().scale, kBodyGroup, kBodyTouchOnly))
    CORE_LOG(LOG_ERROR, "CreateBodyPhysics: Failed create physics object for water");
}

void WaterVolume::OnTransformChanged(bool moved, const Transform& transform) {
  PathObject::OnTransformChanged(moved, transform);
  // Until InitPhysics has been called, a move refreshes the mesh and bounds without asking for a
  // body.
  UpdatePoints(m_physicsRequested);
}

void WaterVolume::OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) {
  PathObject::OnCollision(contact, side, otherSide);
  // A body splashes as it enters; while it stays in the water its contact is handled.
  if (contact.Handled() || side > 1 || otherSide > 1) return;
  EngineEntity* other = EntityIdTable::Get(side == 0 ? contact.second : contact.first);
  // The id may no longer lead to a live entity, so the result is tested before it is used.
  if (!other || other->IsRemoved() || (MainBodyFlags(other) & kContactNoReaction) || !World()) return;
  const GameEntityServices* services = FindGameEntityServices(World());
  if (!services || !services->materials) return;
  // The water's own side supplies both the surface whose game material names the effect and the
  // point where it appears.
  const ContactSide& own = contact.data.sides[side];
  const i32 material = GameMaterialOfSurface(*services->materials, own.surfaceId);
  if (material < 0) return;
  const Vec3 velocity = other->GetLinearVelocity();
  WaterSplash splash;
  // The size comes from the other entity's local box, so the way it is turned does not change its
  // splash.
  if (!ChooseWaterSplash(services->materials->At(static_cast<u32>(material)), IsCarEntity(other), velocity.y,
                         other->m_localBoundsMin, other->m_localBoundsMax, splash))
    return;
  // Unit scale and no rotation: the size of the splash travels in the effect's parameters, not in
  // this matrix.
  const Matrix4 at = Matrix4::Compose(Vec3::One(), Quat::Identity(), own.point);
  EffectEntity::SpawnWithParams(splash.effect, *World(), m_layerMask, at, Vec4(velocity, 0.0f),
                                Vec4(1.0f, 1.0f, 1.0f, 1.0f), splash.params[0], splash.params[1], splash.params[2],
                                splash.params[3], 0);
}
