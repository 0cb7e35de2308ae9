// The car parts' side of the attraction bodies (the interface is Game/CarParts/AttractionPhysics.h).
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
