/*
 * Holds the installed library pointer, the locked list of registered libraries and the generator
 * of random phases. Installing and registering are separate: Set only changes what Get returns,
 * while Add and Remove change what ForEach visits. UnloadUnusedOfLevel reaches the libraries
 * through ForEach, so their UnloadUnused runs with the list locked.
 */
#include "Engine/Renderer/ParticleEffect.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Containers/Vector.h"

namespace {
ParticlesLibrary* s_library = nullptr;
thread_local u64 t_phaseSeed = 1;
}  // namespace

ParticlesLibrary* ParticlesLibrary::Get() { return s_library; }
void ParticlesLibrary::Set(ParticlesLibrary* library) { s_library = library; }

namespace {
struct LibraryList {
  CriticalSection lock;
  Vector<ParticlesLibrary*> libraries;
};
LibraryList& Libraries() {
  // Built on first use, so it is ready even for a library added during static initialisation.
  static LibraryList list;
  return list;
}
}  // namespace

void ParticleLibraryList::Add(ParticlesLibrary* library) {
  LibraryList& list = Libraries();
  LockGuard<CriticalSection> hold(list.lock);
  for (ParticlesLibrary* l : list.libraries) CORE_CHECK(l != library);
  list.libraries.PushBack(library);
}

void ParticleLibraryList::Remove(ParticlesLibrary* library) {
  LibraryList& list = Libraries();
  LockGuard<CriticalSection> hold(list.lock);
  for (u32 i = 0; i < list.libraries.Size(); ++i) {
    if (list.libraries[i] != library) continue;
    list.libraries.EraseAt(i);
    return;
  }
}

void ParticleLibraryList::ForEach(void (*visit)(ParticlesLibrary& library, void* user), void* user) {
  LibraryList& list = Libraries();
  LockGuard<CriticalSection> hold(list.lock);
  for (ParticlesLibrary* l : list.libraries) visit(*l, user);
}

void ParticleLibraryList::UnloadUnusedOfLevel() {
  ForEach(
      [](ParticlesLibrary& library, void*) {
        // A library that keeps both kinds holds everything for the whole run.
        if (!library.PreloadsUi() || !library.PreloadsWorld()) library.UnloadUnused();
      },
      nullptr);
}

f32 NextParticlePhase() {
  // The product fits in 64 bits, and as the modulus is prime a nonzero seed stays nonzero. A
  // thread's first call turns seed 1 into 279470273 and returns about 0.065.
  t_phaseSeed = (t_phaseSeed * 279470273u) % 4294967291u;
  return static_cast<f32>(static_cast<f64>(t_phaseSeed - 1) * (1.0 / 4294967296.0));
}
