/*
 * Checks who is told, and in what order, when a weapon group changes. The listeners are plain
 * functions without state of their own: each appends a line to one static log, and the test
 * compares that log with the full expected sequence. What the adding listener needs reaches it
 * through file globals, so the test sets them before the first change.
 */
#include "Game/Entity/WeaponGroupComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntityWorldFixture.h"

namespace Game_Entity_WeaponGroupComponent_test {
namespace {

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
std::string NameOf(const EngineEntity* e) {
  return e ? std::string(e->GetName().ptr, e->GetName().len) : std::string("null");
}

WeaponGroupComponent* g_component = nullptr;
EntityHandle g_late = kNoEntityHandle;

void Member(BaseEntity* listener, BaseEntity* owner, u32 group) {
  Calls().push_back(NameOf(listener) + "<-" + NameOf(owner) + ":" + std::to_string(group));
}
void Plain(BaseEntity* owner, u32 group) { Calls().push_back("plain<-" + NameOf(owner) + ":" + std::to_string(group)); }
// Adds a listener while the list is walked: it is told from the next change on.
void Adding(BaseEntity* owner, u32 group) {
  Calls().push_back("adding:" + std::to_string(group));
  g_component->listeners.PushBack({g_late, &Member, nullptr});
}

class WeaponGroup : public EntityWorldFixture {
 protected:
  void SetUp() override {
    EntityWorldFixture::SetUp();
    // The log is static and outlives a test, so lines left by an earlier one would break the
    // comparison.
    Calls().clear();
  }
};

TEST_F(WeaponGroup, ListenersHearEachChangeOnceAndGoneOnesAreSkipped) {
  EngineEntity* gun = Create("gun");
  EngineEntity* hud = Create("hud");
  EngineEntity* gone = Create("gone");
  EngineEntity* late = Create("late");
  EXPECT_EQ(WeaponGroupComponent::GetGroup(gun), 0u);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(nullptr), 0u);
  WeaponGroupComponent* c = WeaponGroupComponentType::GetOrAdd(gun);
  g_component = c;
  g_late = late->Handle();
  c->listeners.PushBack({hud->Handle(), &Member, nullptr});
  c->listeners.PushBack({gone->Handle(), &Member, nullptr});
  c->listeners.PushBack({kNoEntityHandle, nullptr, &Plain});
  c->listeners.PushBack({kNoEntityHandle, nullptr, &Adding});
  // The entry stays in the list while its entity is removed and swept, so no "gone" line may
  // appear in the log.
  gone->Remove();
  world.Container().SweepPendingDeletes();

  c->SetGroup(2);
  c->SetGroup(3);
  // Repeating the current group 3 adds no lines to the log.
  c->SetGroup(3);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(gun), 3u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"hud<-gun:2", "plain<-gun:2", "adding:2", "hud<-gun:3", "plain<-gun:3",
                                               "adding:3", "late<-gun:3"}));
  WeaponGroupComponentType::Remove(gun);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(gun), 0u);
}

}  // namespace
}  // namespace Game_Entity_WeaponGroupComponent_test
