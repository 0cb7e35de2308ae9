#include "Engine/Renderer/RendererVariables.h"

#include "Core/Console/CVar.h"

CVar Entity_MaxViewDist("Entity.MaxViewDist", CVAR_FLOAT, "1000");
