/*
 * Registers the tag point's class and turns the untyped debug view into a marker and a set of axes
 * drawn at the entity's own transform, scale included.
 */
#include "Game/WorldEntities/TagPoint.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Renderer/DebugDrawView.h"

DURN_RTTI_CLASS(TagPoint, BaseEntity);

void TagPoint::Register() { Rtti::RegisterClass(&TagPoint::s_class); }

void TagPoint::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

void TagPoint::Draw(DebugDrawView& view) const {
  const Transform& t = GetTransform();
  view.AddMarker(t.position, kMarkerScale, kMarkerColour);
  view.AddAxes(t.ToMatrixWithScale());
}
