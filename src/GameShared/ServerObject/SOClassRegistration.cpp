/*
 * Holds one process-wide table that ties the listed classes to their descriptors and registered
 * ids. Descriptors must be in their slots before RegisterServerObjectClasses runs, since it reads
 * them once; SOClassById finds nothing until then.
 */
#include "GameShared/ServerObject/SOClassRegistration.h"

#include "GameShared/ServerObject/DedicatedServerSO.h"
#include "GameShared/ServerObject/SOContainer.h"
#include "GameShared/ServerObject/ServerObject.h"

namespace {

struct ClassTable {
  ClassDescriptor* slots[kSOClassCount] = {};
  struct Registered {
    u16 id;
    const ClassDescriptor* cd;
  };
  Registered registered[kSOClassCount] = {};
  u32 registeredCount = 0;
  SOObjId userClass;
  bool done = false;
};

ClassTable& Table() {
  // A function-local static is built on first use, so a slot can be filled even during static
  // initialisation.
  static ClassTable table = [] {
    ClassTable t;
    t.slots[0] = &ServerObject::s_class;
    t.slots[kSOClassCount - 1] = &DedicatedServerSO::s_class;
    return t;
  }();
  return table;
}

}  // namespace

ClassDescriptor*& SOClassDescriptorSlot(u32 index) {
  CORE_CHECK(index < kSOClassCount);
  return Table().slots[index];
}

void RegisterServerObjectClasses() {
  ClassTable& t = Table();
  if (t.done) return;
  t.done = true;
  Rtti::RegisterClass(&SOContainer::s_class);
  for (u32 i = 0; i < kSOClassCount; ++i) {
    // Empty slots are skipped and the rest packed together, so an index in `registered` is not an
    // index in kSOClassNames. The name is hashed either way.
    if (ClassDescriptor* cd = t.slots[i]) t.registered[t.registeredCount++] = {Rtti::RegisterClass(cd), cd};
    SOClassNameHash(StringView(kSOClassNames[i]));
  }
  t.userClass = SOObjId{u16(kSOClassTypeBase | SOClassNameHash(StringView("KepUser"))), 0};
}

const ClassDescriptor* SOClassById(u16 classId) {
  const ClassTable& t = Table();
  for (u32 i = 0; i < t.registeredCount; ++i)
    if (t.registered[i].id == classId) return t.registered[i].cd;
  return nullptr;
}

const SOObjId& SOUserClassId() { return Table().userClass; }
