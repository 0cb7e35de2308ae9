// The soft-body entity's creation, pins and particles (the class is declared with the content classes).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/SoftBodyMesh.h"

// The outcome of the first triangle-list mesh is the outcome of the call: if its extraction fails,
// later meshes are not tried.
bool SoftBodyEntity::ReadModelMesh(const SoftBodyEntity& entity, Vector<Vec4>& positions, Vector<u32>& indices) {
  const RenderModel* model = entity.m_renderModel;
  if (!model) return false;
  for (const RenderMesh& mesh : model->meshes)
    if (mesh.primitiveType == RenderMesh::kTriangleList) return ExtractTriangleMesh(mesh, positions, indices);
  return false;
}

namespace soft_body_entity {
SoftBodyEntity::TriangleMeshReader g_reader = &SoftBodyEntity::ReadModelMesh;
}  // namespace soft_body_entity

// Passing null puts ReadModelMesh back, so a caller that swapped the reader can undo it without
// knowing the default.
void SoftBodyEntity::InstallMeshReader(TriangleMeshReader reader) {
  soft_body_entity::g_reader = reader ? reader : &SoftBodyEntity::ReadModelMesh;
}

void SoftBodyEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  const char* pins = nullptr;
  // A missing table or "pins" value assigns the empty string, which also clears the list of an
  // earlier spawn. The list is set before the base Spawn, so it is in place for whatever that call
  // starts.
  m_pins.Assign(defTable && defTable->IsValid() && defTable->GetString("pins", pins) && pins ? pins : "");
  BaseEntity::Spawn(transform, defTable, xmlNode);
}

bool SoftBodyEntity::SetAttribute(StringView name, StringView text) {
  if (!BaseEntity::SetAttribute(name, text)) return false;
  // ApplyPins parses m_pins and not `text`, so it runs after the base has accepted the attribute.
  if (name == StringView("pins")) ApplyPins();
  return true;
}

void SoftBodyEntity::InitPhysics() {
  // The body test makes a second call harmless; CreateFromMesh would overwrite m_softBody without
  // destroying the old body.
  if (m_softBody || !soft_body_entity::g_reader) return;
  Vector<Vec4> positions;
  Vector<u32> indices;
  if (!soft_body_entity::g_reader(*this, positions, indices)) return;
  CreateFromMesh(positions.Data(), positions.Size(), indices.Data(), indices.Size());
}

void SoftBodyEntity::ReleasePhysics() {
  if (m_softBody) {
    // The component's pointer is cleared before Destroy so that it does not dangle, and only when
    // it names this body; CreateFromMesh leaves a main body that was already there.
    if (RigidObjectComponent* c = GetRigidObject(); c && c->mainBody == m_softBody) c->mainBody = nullptr;
    m_softBody->Destroy();
    m_softBody = nullptr;
  }
  BaseEntity::ReleasePhysics();
}

bool SoftBodyEntity::CreateFromMesh(const Vec4* positions, u32 positionCount, const u32* indices, u32 indexCount) {
  SoftBodyMesh::Builder mesh;
  if (!mesh.Build(positions, positionCount, indices, indexCount) || mesh.triangles.Empty()) return false;
  // The order of the welded vertices numbers the nodes: links, bends and the indices in "pins"
  // refer to it, not to the render mesh's vertices.
  m_particles = mesh.vertices;
  m_triangleIndices.Clear();
  for (const SoftBodyMesh::Triangle& t : mesh.triangles)
    for (u32 v : t.v) m_triangleIndices.PushBack(v);
  Vector<Vec3> points;
  for (const Vec4& p : m_particles) points.PushBack(Vec3(p.x, p.y, p.z));
  Vector<u32> links, bends;
  for (const SoftBodyMesh::Edge& e : mesh.edges) {
    links.PushBack(e.a);
    links.PushBack(e.b);
  }
  for (const SoftBodyMesh::BendPair& b : mesh.bends) {
    bends.PushBack(b.a);
    bends.PushBack(b.b);
  }
  PhysicsBodyMaker* maker = BodyMaker();
  PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return false;
  // The pose carries position and rotation; the entity's scale is not passed and the points stay
  // as the mesh gives them.
  const Pose pose{GetTransform().position, GetTransform().rotation};
  m_softBody = PhysicsObjectInterface::CreateSoftBody(world, pose, points.Data(), points.Size(), m_triangleIndices.Data(),
                                                      m_triangleIndices.Size(), links.Data(), links.Size(),
                                                      bends.Data(), bends.Size(), 0, this, nullptr);
  if (!m_softBody) return false;
  // The entity's physics object holds the soft body (made here when the entity has none).
  RigidObjectComponent* c = GetRigidObject();
  if (!c) c = CreateEngineComponent<RigidObjectComponent>(this);
  if (c && !c->mainBody) c->mainBody = m_softBody;
  // Pins set before the body existed had no effect, since ApplyPins returns without one; they take
  // hold here.
  ApplyPins();
  return true;
}

// Masses are reset first, so an index taken out of the list is released again. One number is read
// per comma-separated part: with 50 particles, "7 8,2,99" pins 7 and 2, because the 8 is passed
// over on the way to the comma and 99 is out of range.
void SoftBodyEntity::ApplyPins() {
  if (!m_softBody) return;
  PhysicsObjectInterface::ResetSoftBodyNodeMasses(m_softBody);
  const char* text = m_pins.c_str();
  while (*text) {
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    const unsigned long index = std::strtoul(text, &end, 10);
    const bool number = end != text && errno == 0;
    // An index at or beyond the particles is ignored, as is a part that is no number.
    if (number && index < m_particles.Size()) PhysicsObjectInterface::SetSoftBodyNodeMass(m_softBody, i32(index), 0.0f);
    const char* comma = std::strchr(text, ',');
    if (!comma) break;
    text = comma + 1;
  }
}

void SoftBodyEntity::UpdateParticles(f32 alpha) {
  if (!m_softBody || m_particles.Empty()) return;
  // The interpolated nodes overwrite m_particles in place, so the count passed stays the one
  // CreateFromMesh stored.
  PhysicsObjectInterface::GetInterpolatedSoftBodyNodes(m_softBody, alpha, m_particles.Data(), m_particles.Size());
}

void SoftBodyEntity::SyncFromPhysics(void*) {
  // The soft body moves its particles, never the entity.
  PhysicsBodyMaker* maker = BodyMaker();
  PhysicsWorld* world = maker ? maker->World() : nullptr;
  UpdateParticles(world ? world->InterpolationFactor() : 1.0f);
}

void SoftBodyEntity::DebugInfo(void* view) {
  DebugDrawView* draw = DebugDrawView::Of(view);
  if (!draw) return;
  draw->AddOrientedBox(GetTransform().ToMatrixWithScale(), m_localBoundsMin, m_localBoundsMax, kDebugColour);
  if (m_particles.Empty()) return;
  // Comparing i + 2 with the size, rather than subtracting from it, keeps an empty list from
  // wrapping around.
  for (u32 i = 0; i + 2 < m_triangleIndices.Size(); i += 3) {
    const u32 t[3] = {m_triangleIndices[i], m_triangleIndices[i + 1], m_triangleIndices[i + 2]};
    if (t[0] >= m_particles.Size() || t[1] >= m_particles.Size() || t[2] >= m_particles.Size()) continue;
    for (u32 k = 0; k < 3; ++k) {
      const Vec4& a = m_particles[t[k]];
      // The modulo closes the outline: 0-1, 1-2, then 2-0. Particles are drawn as stored, without
      // the entity's transform.
      const Vec4& b = m_particles[t[(k + 1) % 3]];
      draw->AddLine(Vec3(a.x, a.y, a.z), Vec3(b.x, b.y, b.z), kDebugColour);
    }
  }
}
