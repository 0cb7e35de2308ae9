// The server-object classes: registered once, found by their class ids, their names in the class-name
// table, and the id that names the user class.
#include "GameShared/ServerObject/SOClassRegistration.h"

#include <gtest/gtest.h>

#include <string>

#include "GameShared/ServerObject/DedicatedServerSO.h"
#include "GameShared/ServerObject/ServerObject.h"

namespace GameShared_ServerObject_SOClassRegistration_test {
namespace {

TEST(SOClassRegistration, RegistersEveryClassOnce) {
  RegisterServerObjectClasses();
  const u32 classes = ClassRegistry::Count();
  RegisterServerObjectClasses();
  EXPECT_EQ(ClassRegistry::Count(), classes);

  const ClassDescriptor* so = ClassRegistry::FindByName("ServerObject");
  const ClassDescriptor* ds = ClassRegistry::FindByName("DedicatedServerSO");
  ASSERT_NE(so, nullptr);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(SOClassById(so->ids[0]), &ServerObject::s_class);
  EXPECT_EQ(SOClassById(ds->ids[0]), &DedicatedServerSO::s_class);
  EXPECT_NE(ClassRegistry::FindByName("SOContainer"), nullptr);

  // Every listed name is in the class-name table, the classes not built yet too.
  for (const char* name : kSOClassNames)
    EXPECT_STREQ(SOClassNameOf(SOClassNameHashOnly(StringView(name))), name) << name;
  const SOObjId user = SOUserClassId();
  const u16 type = user.idType;  // the id is packed: its members are read by value
  const u64 number = user.id64;
  EXPECT_EQ(type, u16(kSOClassTypeBase | SOClassNameHashOnly(StringView("KepUser"))));
  EXPECT_EQ(number, 0u);
}

}  // namespace
}  // namespace GameShared_ServerObject_SOClassRegistration_test
