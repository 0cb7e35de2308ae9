// The car parts' side of the attraction bodies (the interface is Game/WorldEntities/Services/AttractionPhysics.h).
// Main thread only.
#pragma once
#include "Core/Containers/Vector.h"

struct EntityDef;
struct Material;
struct ShapeDesc;

// Appends the shapes of the definition's model collision, all with `material`; false without a model,
// without collision data, or with a shape that is no convex hull (then logged; nothing is appended).
bool CollectDefShapes(const EntityDef& def, const Material* material, Vector<ShapeDesc>& out);

// Installs the attraction bodies at start-up (one installed by a tool or test stays).
void InstallAttractionPhysics();

class EngineEntity;
// A garage part that stands for a level entity ("replaceable_spawn_def") takes that entity's body: a
// target dummy or practice range through its class's editor-bounds hook, a high striker or damage meter
// from its "sensor_def" hung at the bone "sensor", a skill-test checkpoint as its editor box (slots
// inside the box are reported). True when the body was made here, so the editor skips the part's own.
bool SetupReplaceableSpawnPhysics(EngineEntity& part);
