// The renderer's technique registration list: static technique records (a name, its shader paths and
// the permutation defines it compiles) that modules push before main; the renderer walks the list, newest first, when
// it creates its shaders. Pushing after the renderer has taken the list is a broken invariant. Static initialisation,
// then the main thread.
#pragma once
#include "Core/Base/Types.h"

enum class TechniqueKind : u8 { Graphics, Compute };

struct TechniqueRecord {
  const char* name;
  // Graphics: the vertex and pixel shaders, and a geometry shader or null.
  const char* vertexShader = nullptr;
  const char* pixelShader = nullptr;
  TechniqueRecord* next = nullptr;
  TechniqueKind kind = TechniqueKind::Graphics;
  const char* geometryShader = nullptr;
  // Compute: the one shader.
  const char* computeShader = nullptr;
  // Null-terminated, or null for none.
  const char* const* defines = nullptr;

  TechniqueRecord(const char* techniqueName, const char* vs, const char* ps, const char* gs = nullptr,
                  const char* const* permutationDefines = nullptr);
  struct ComputeTag {};
  TechniqueRecord(ComputeTag, const char* techniqueName, const char* cs,
                  const char* const* permutationDefines = nullptr);

 private:
  void Push();
};

namespace Techniques {
// The newest record first; null when none.
const TechniqueRecord* Head();
// The record of that name, or null.
const TechniqueRecord* Find(const char* name);
// The renderer takes the list: later pushes trap.
void Seal();
}  // namespace Techniques
