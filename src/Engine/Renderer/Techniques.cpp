/*
 * Links technique records into a list as their constructors run, until Seal closes it. Push stores
 * the record's own address, so a record must outlive every walk of the list.
 */
#include "Engine/Renderer/Techniques.h"

#include <cstring>

#include "Core/Base/Assert.h"

namespace {
// Both are constant-initialised, hence ready before any record's constructor runs, whatever the
// order of the source files.
TechniqueRecord* g_head = nullptr;
bool g_sealed = false;
}  // namespace

TechniqueRecord::TechniqueRecord(const char* techniqueName, const char* vs, const char* ps, const char* gs,
                                 const char* const* permutationDefines)
    : name(techniqueName), vertexShader(vs), pixelShader(ps), geometryShader(gs), defines(permutationDefines) {
  Push();
}

TechniqueRecord::TechniqueRecord(ComputeTag, const char* techniqueName, const char* cs,
                                 const char* const* permutationDefines)
    : name(techniqueName), kind(TechniqueKind::Compute), computeShader(cs), defines(permutationDefines) {
  Push();
}

void TechniqueRecord::Push() {
  CORE_CHECK(!g_sealed);
  next = g_head;
  g_head = this;
}

const TechniqueRecord* Techniques::Head() { return g_head; }

const TechniqueRecord* Techniques::Find(const char* name) {
  // Of two records with the same name, the one pushed later is found.
  for (const TechniqueRecord* r = g_head; r; r = r->next)
    if (std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

void Techniques::Seal() { g_sealed = true; }
