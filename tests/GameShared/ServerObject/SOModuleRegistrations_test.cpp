// What the module registers before start-up: the enumerations of its records, its classes with their
// bases, and its message sets in the process-wide list.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Logging/Logger.h"
#include "Core/Reflection/TypeRegistry.h"
#include "GameShared/ServerObject/ClientSOContainer.h"
#include "GameShared/ServerObject/SOModuleRegistrations.h"
#include "GameShared/ServerObject/ServerObject.h"
#include "GameShared/ServerObject/ServerSOContainer.h"

namespace GameShared_ServerObject_SOModuleRegistrations_test {
// Each row asks one enumeration for the name of one value. A null name means NameOf must return
// null, so the rows for 3 and 5 show that gaps below the listed 6 and 7 are reported as nameless,
// not filled from a neighbour.
TEST(SOModuleRegistrations, EnumerationsByNameAndValue) {
  struct Case {
    SOModuleEnum which;
    i32 value;
    const char* name;  // null: the value names nothing
  } cases[] = {
      {SOModuleEnum::GoldPackSourcePlatform, 7, "Gift"},
      {SOModuleEnum::GoldPackSourcePlatform, 6, "RuConsole"},
      {SOModuleEnum::GoldPackSourcePlatform, 3, nullptr},
      {SOModuleEnum::GoldPackSourcePlatform, 5, nullptr},
      {SOModuleEnum::GoldPackServerPlatform, 2, "Consoles"},
      {SOModuleEnum::QuestSlotType, 12, "ClanTutorial"},
      {SOModuleEnum::QuestSlotType, 13, "Num"},
      {SOModuleEnum::BrawlDesignSelectionType, 3, "RandomShared"},
      {SOModuleEnum::ShopItemSlotSize, 2, "1x1"},
      {SOModuleEnum::NewsFeedRecommendationType, 1, "ShopItem"},
      {SOModuleEnum::SharedDataOperation, 16, "reset_value"},
  };
  for (const Case& c : cases) {
    const char* name = SOModuleEnumInfo(c.which).NameOf(c.value);
    if (c.name)
      EXPECT_STREQ(name, c.name) << SOModuleEnumName(c.which) << " " << c.value;
    else
      EXPECT_EQ(name, nullptr) << SOModuleEnumName(c.which) << " " << c.value;
  }
  // The source platforms keep the order they are listed in, not their values' order.
  const EnumInfo& source = SOModuleEnumInfo(SOModuleEnum::GoldPackSourcePlatform);
  // The count is asserted because Entry(4) and Entry(5) below would index past the end of a
  // shorter list.
  ASSERT_EQ(source.Count(), 6u);
  EXPECT_STREQ(source.Entry(4).name, "Gift");
  EXPECT_STREQ(source.Entry(5).name, "RuConsole");
  // The shop slot sizes name 1x1, which the schema of the same name does not accept ("1x2").
  i32 parsed = -1;
  EXPECT_FALSE(SOModuleEnumInfo(SOModuleEnum::ShopItemSlotSize).FromString("1x2", &parsed));
  // Shared-data operations are flags.
  StaticString512_t text;
  // The value 5 is split into its bits: 1 gives "read", 4 gives "reset", and the last argument is
  // put between them.
  SOModuleEnumInfo(SOModuleEnum::SharedDataOperation).ToString(1 | 4, text, "|");
  EXPECT_STREQ(text.c_str(), "read|reset");

  TypeRegistry::DeclarePending();
  // Walks the values from 0 up to Count, so a new enumeration is covered without a change here as
  // long as it is added before Count.
  for (u32 i = 0; i < u32(SOModuleEnum::Count); ++i)
    EXPECT_NE(TypeRegistry::Global().FindByName(SOModuleEnumName(SOModuleEnum(i))), nullptr)
        << SOModuleEnumName(SOModuleEnum(i));
}

TEST(SOModuleRegistrations, ClassesCountAsTheirBases) {
  // The test registers the four classes itself, so the parent links and the lookups by name below
  // do not depend on what another test ran first.
  for (ClassDescriptor* cd :
       {&ServerObject::s_class, &SOContainer::s_class, &CL_SOContainer::s_class, &SV_SOContainer::s_class})
    Rtti::RegisterClass(cd);
  EXPECT_EQ(CL_SOContainer::s_class.parent, &SOContainer::s_class);
  EXPECT_EQ(SV_SOContainer::s_class.parent, &SOContainer::s_class);
  EXPECT_EQ(SOContainer::s_class.parent, &RttiBase::s_class);
  EXPECT_EQ(ServerObject::s_class.parent, &RttiBase::s_class);
  EXPECT_TRUE(SV_SOContainer::s_class.IsA(SOContainer::s_class));
  // ServerObject and SOContainer both descend from RttiBase, so this shows that a shared ancestor
  // alone does not make IsA true.
  EXPECT_FALSE(SV_SOContainer::s_class.IsA(ServerObject::s_class));
  for (const char* name : {"ServerObject", "SOContainer", "CL_SOContainer", "SV_SOContainer"})
    EXPECT_NE(ClassRegistry::FindByName(name), nullptr) << name;
}

TEST(SOModuleRegistrations, DedicatedServerSetsAreInTheSetList) {
  // A multiset keeps repeats, so the count of exactly 1 below fails both for a set that is missing
  // and for one that is listed twice.
  std::multiset<std::string> names;
  for (ProtoModule* m = ProtoModule::First(); m; m = m->Next()) names.insert(m->GetName());
  for (const char* name : {"DSProto", "DSRPCP", "DSFarmP", "SOContainerP", "RPCP", "AH", "ChatProto"})
    EXPECT_EQ(names.count(name), 1u) << name;
}

TEST(SOModuleRegistrations, TeambuildingLoggerIsOnTheStaticList) {
  Logger* found = nullptr;
  for (Logger* l = StaticLoggerList(); l; l = l->NextStatic())
    if (l->Name() == StringView("teambuilding")) found = l;
  // Compares addresses, so the list must hold the very object the accessor returns and not another
  // logger of that name. It is asserted because found is dereferenced next and is null when
  // nothing matched.
  ASSERT_EQ(found, &TeambuildingLogger());
  // The two records pin the logger's threshold between the severities: an Info record is kept and
  // a Debug record is dropped.
  EXPECT_FALSE(found->MakeRecord(LogSeverity::Info, StringView("team 1"), LogLocation{}).Dropped());
  EXPECT_TRUE(found->MakeRecord(LogSeverity::Debug, StringView("team 1"), LogLocation{}).Dropped());
}
}  // namespace GameShared_ServerObject_SOModuleRegistrations_test
