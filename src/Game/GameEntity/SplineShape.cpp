/*
 * Holds the installed factory; Create returns its new spline, or null without one.
 */
#include "Game/GameEntity/SplineShape.h"

namespace {
SplineShape::Factory s_factory = nullptr;
}

void SplineShape::InstallFactory(Factory factory) { s_factory = factory; }

SplineShape* SplineShape::Create() { return s_factory ? s_factory() : nullptr; }
