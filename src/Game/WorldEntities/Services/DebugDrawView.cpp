/*
 * Keeps one process-wide function pointer, which Of calls to turn an opaque view into its drawer.
 */
#include "Game/WorldEntities/Services/DebugDrawView.h"

namespace {
DebugDrawView::Resolver s_resolver = nullptr;
}

DebugDrawView* DebugDrawView::Of(void* view) { return view && s_resolver ? s_resolver(view) : nullptr; }

void DebugDrawView::InstallResolver(Resolver resolver) { s_resolver = resolver; }
