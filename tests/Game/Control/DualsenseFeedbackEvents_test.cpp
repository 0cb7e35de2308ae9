// The pad feedback table from its XML: events under their own group only, the first element of a name,
// exact category names, and every record back to its defaults on a reload.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Control/DualsenseFeedback.h"

namespace Game_Control_DualsenseFeedbackEvents_test {
namespace {

// Feeds XML text to the feedback reader and checks the global definition tables it fills. Both
// loads pass through the same helper, and the test holds one reference to those tables throughout,
// so it relies on a reload resetting them in place. An ASSERT inside the helper returns only from
// the helper: after a failed parse the caller still runs on, with the test already marked as
// failed.
void Read(const char* xml) {
  XmlDocument d;
  ASSERT_TRUE(d.LoadBuffer(xml, std::strlen(xml)));
  ReadDualsenseFeedbackEvents(true, d);
}

TEST(DualsenseFeedbackEvents, GroupsFirstElementsAndCategories) {
  // Here crossingWater is a continuous name and carOnBlast a one-shot name, each placed in the
  // other's group. Their multipliers, 3 and 4, differ from the default 1, so a wrongly accepted
  // element would show.
  Read("<DualsenseFeedbackEvents><OneShotDualsenseFeedback>"
       "<carOnLanding vibrationPath='v/land' forceMult='0.5' continuousTime='0.2' adaptationTime='1.5'"
       " canBePermanent='yes' settingCategory='collisions'/>"
       "<carOnLanding forceMult='9'/>"
       "<carOnHit settingCategory='Movement'/>"
       "<crossingWater forceMult='3'/>"
       "</OneShotDualsenseFeedback><ContinuousDualsenseFeedback>"
       "<geyserLiftingUp settingCategory='movement' canBePermanent='0'/><carOnBlast forceMult='4'/>"
       "</ContinuousDualsenseFeedback></DualsenseFeedbackEvents>");
  ASSERT_TRUE(DualsenseFeedbackEventsLoaded());
  const DualsenseFeedbackDefs& defs = DualsenseFeedbackDefs::Get();
  const DualsenseFeedbackDef& land = defs.events[DS_CAR_ON_LANDING];
  EXPECT_EQ(std::string(NameTable::GetText(land.vibrationPath)), "v/land");
  EXPECT_EQ(land.forceMult, 0.5f) << "the first element of a name counts";
  EXPECT_EQ(land.continuousTime, 0.2f);
  EXPECT_EQ(land.adaptationTime, 1.5f);
  EXPECT_TRUE(land.canBePermanent);
  EXPECT_EQ(land.settingCategory, u32(DS_CATEGORY_COLLISIONS));
  // The capital in 'Movement' matches no category, so the field stays 0; 'movement' below is
  // found.
  EXPECT_EQ(defs.events[DS_CAR_ON_HIT].settingCategory, 0u) << "category names are exact";
  EXPECT_EQ(defs.rumbles[DS_RUMBLE_CROSSING_WATER].forceMult, 1.0f) << "a continuous name among one-shots is ignored";
  EXPECT_EQ(defs.events[DS_CAR_ON_BLAST].forceMult, 1.0f) << "and the reverse";
  EXPECT_EQ(defs.rumbles[DS_RUMBLE_GEYSER_LIFTING_UP].settingCategory, u32(DS_CATEGORY_MOVEMENT));
  EXPECT_FALSE(defs.rumbles[DS_RUMBLE_GEYSER_LIFTING_UP].canBePermanent);

  // A document without the expected root still counts as loaded.
  Read("<Other/>");
  EXPECT_TRUE(DualsenseFeedbackEventsLoaded());
  EXPECT_EQ(defs.events[DS_CAR_ON_LANDING].forceMult, 1.0f) << "a reload starts from the defaults";
  EXPECT_EQ(defs.events[DS_CAR_ON_LANDING].vibrationPath, 0u);
}

}  // namespace
}  // namespace Game_Control_DualsenseFeedbackEvents_test
