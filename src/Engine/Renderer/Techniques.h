// The renderer's technique registration list: static technique records (a name and its vertex and pixel
// shader paths) that modules push before main; the renderer walks the list, newest first, when it
// creates its shaders. Pushing after the renderer has taken the list is a broken invariant.
// Static initialisation, then the main thread.
#pragma once
#include "Core/Base/Types.h"

struct TechniqueRecord {
  const char* name;
  const char* vertexShader;
  const char* pixelShader;
  TechniqueRecord* next = nullptr;

  TechniqueRecord(const char* techniqueName, const char* vs, const char* ps);
};

namespace Techniques {
// The newest record first; null when none.
const TechniqueRecord* Head();
// The record of that name, or null.
const TechniqueRecord* Find(const char* name);
// The renderer takes the list: later pushes trap.
void Seal();
}  // namespace Techniques
