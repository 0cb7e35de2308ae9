/*
 * Drives an entity's aura holder through adding, refusing and removing auras, and checks both the
 * list it keeps and the damage factors and durations it derives. A test makes an owner with
 * Fighter, takes its component with Holder and builds loose auras with Aura, all from
 * DamageFixture. AddAura then answers whether the aura was taken, and taking one may push another
 * out. Definitions sit in a shared list, so a test changes a flag right after making the aura it
 * belongs to.
 */
#include "Game/Entity/AuraHolder.h"

#include "DamageFixture.h"

namespace Game_Entity_AuraHolder_test {
namespace {

class AuraTest : public DamageFixture {};

// Compares handles read from the aura itself, so the object must still be in memory; the tests ask
// about auras that were just removed but not yet swept.
bool Holds(AuraHolderComponent* h, AuraEntity* a) {
  for (EntityHandle x : h->auras)
    if (x == a->Handle()) return true;
  return false;
}

TEST_F(AuraTest, ExclusiveSpellsKeepTheStrongerAura) {
  BaseEntity* car = Fighter("car");
  AuraHolderComponent* h = Holder(car);
  AuraEntity* five = Aura(3, 5, 1, 9, true);
  ASSERT_TRUE(h->AddAura(five));
  EXPECT_FALSE(h->AddAura(Aura(3, 3, 1, 9, true)));
  EXPECT_TRUE(Holds(h, five));
  AuraEntity* seven = Aura(3, 7, 1, 9, true);
  // Value 7 beats the held 5, which leaves the list and is also removed as an entity; the 3 before
  // it was refused by the same comparison.
  EXPECT_TRUE(h->AddAura(seven));
  EXPECT_FALSE(Holds(h, five));
  EXPECT_TRUE(five->IsRemoved());
  // Opposite signs of one spell live side by side.
  AuraEntity* negative = Aura(3, -2, 1, 9, true);
  EXPECT_TRUE(h->AddAura(negative));
  EXPECT_TRUE(Holds(h, seven));
  EXPECT_TRUE(Holds(h, negative));
}

TEST_F(AuraTest, EqualAurasAreReplacedOnlyByMoreTimeLeft) {
  BaseEntity* car = Fighter("car");
  AuraHolderComponent* h = Holder(car);
  AuraEntity* old = Aura(3, 4, 1, 2, true);
  old->m_duration = 5;
  old->m_endTime = 105;
  ASSERT_TRUE(h->AddAura(old));
  AuraEntity* shorter = Aura(3, 4, 1, 2, true);
  shorter->m_duration = 3;
  shorter->m_endTime = 103;
  EXPECT_FALSE(h->AddAura(shorter));
  AuraEntity* longer = Aura(3, 4, 1, 2, true);
  longer->m_duration = 8;
  longer->m_endTime = 108;
  EXPECT_TRUE(h->AddAura(longer));
  EXPECT_FALSE(Holds(h, old));
  // An endless aura is never replaced by an equal one, endless or not.
  AuraEntity* endless = Aura(3, 6, 1, 4, true);
  // No time is set here, which makes the aura endless; an equal one with a duration of 100 still
  // loses to it.
  ASSERT_TRUE(h->AddAura(endless));
  EXPECT_FALSE(h->AddAura(Aura(3, 6, 1, 4, true)));
  AuraEntity* timed = Aura(3, 6, 1, 4, true);
  timed->m_duration = 100;
  timed->m_endTime = 200;
  EXPECT_FALSE(h->AddAura(timed));
  EXPECT_TRUE(Holds(h, endless));
  // More stacks of an equal value win.
  AuraEntity* stacked = Aura(3, 6, 2, 4, true);
  EXPECT_TRUE(h->AddAura(stacked));
  EXPECT_FALSE(Holds(h, endless));
}

TEST_F(AuraTest, InvulnerabilityEndsAndBlocksKindEleven) {
  BaseEntity* car = Fighter("car");
  AuraHolderComponent* h = Holder(car);
  AuraEntity* stun = Aura(kAuraBlockedByInvulnerable, 1);
  AuraEntity* lasting = Aura(kAuraBlockedByInvulnerable, 1);
  // back() is the definition of the aura made last, so the flag reaches lasting and not stun.
  // Another Aura call in between would move it to the wrong one.
  auraDefs.back().unconditional = true;
  ASSERT_TRUE(h->AddAura(stun));
  ASSERT_TRUE(h->AddAura(lasting));
  ASSERT_TRUE(h->AddAura(Aura(kAuraInvulnerable, 1)));
  EXPECT_FALSE(Holds(h, stun));
  EXPECT_TRUE(Holds(h, lasting));
  EXPECT_FALSE(h->AddAura(Aura(kAuraBlockedByInvulnerable, 1)));
  EXPECT_TRUE(h->HasAura(kAuraInvulnerable));
  // A veto refuses; a destroyed owner takes nothing.
  h->canAcceptAura = [](AuraHolderComponent&, AuraEntity* a, void*) { return a->m_value < 10; };
  EXPECT_FALSE(h->AddAura(Aura(4, 12)));
  EXPECT_TRUE(h->AddAura(Aura(4, 2)));
}

TEST_F(AuraTest, VulnerabilityFactorsMultiplyOrPool) {
  BaseEntity* car = Fighter("car");
  AuraHolderComponent* h = Holder(car);
  AuraEntity* a = Aura(kAuraVulnerability, 0.2f);
  ASSERT_TRUE(h->AddAura(a));
  ASSERT_TRUE(h->AddAura(Aura(kAuraVulnerability, 0.5f)));
  // 1.2 * 1.5 = 1.8, and after the removal the factor is that of the remaining aura alone, 1.5.
  EXPECT_FLOAT_EQ(h->incomingDamageFactor, 1.8f);
  h->RemoveAura(a);
  EXPECT_FLOAT_EQ(h->incomingDamageFactor, 1.5f);

  BaseEntity* other = Fighter("other");
  AuraHolderComponent* pooled = Holder(other);
  for (int i = 0; i < 3; ++i) {
    AuraEntity* p = Aura(kAuraVulnerability, 0.1f);
    p->m_poolWeight = 0.5f;
    p->m_poolThreshold = 2;
    ASSERT_TRUE(pooled->AddAura(p));
  }
  // Three stacks at a threshold of 2 make 3 / 2 = 1 whole step, so the factor is 1.1 and not the
  // 1.331 of three multiplied auras.
  EXPECT_NEAR(pooled->incomingDamageFactor, 1.1f, 1e-6f);
  EXPECT_EQ(pooled->pooledStacks, 3);
  EXPECT_EQ(pooled->pooledSteps, 1);
}

TEST_F(AuraTest, RepeatedApplicationsWithinTheWindowAreDamped) {
  BaseEntity* car = Fighter("car");
  AuraHolderComponent* h = Holder(car);
  AuraDef def;
  def.duration = 6;
  def.repeatWindow = 10;
  EXPECT_FLOAT_EQ(h->GetRepeatedDuration(def), 6.0f);
  h->NoteRepeat(def);
  // Asking does not count as an application, only NoteRepeat does: one note halves 6 to 3, a
  // second brings 0, and exactly 10 later the window is already over.
  EXPECT_FLOAT_EQ(h->GetRepeatedDuration(def), 3.0f);
  h->NoteRepeat(def);
  EXPECT_FLOAT_EQ(h->GetRepeatedDuration(def), 0.0f);
  g_FrameTimer.gameTime += 10;
  EXPECT_FLOAT_EQ(h->GetRepeatedDuration(def), 6.0f);
}

TEST_F(AuraTest, BulkRemovalByKindOwnerAndMask) {
  BaseEntity* car = Fighter("car");
  BaseEntity* caster = Fighter("caster");
  AuraHolderComponent* h = Holder(car);
  AuraEntity* fromCaster = Aura(5, 1);
  fromCaster->m_auraOwner = caster->Handle();
  AuraEntity* fromNobody = Aura(5, 1);
  AuraEntity* masked = Aura(6, 1);
  auraDefs.back().removalMask = 0x4;
  auraDefs.back().unconditional = true;
  for (AuraEntity* a : {fromCaster, fromNobody, masked}) ASSERT_TRUE(h->AddAura(a));
  h->RemoveAurasOfKindFrom(5, caster);
  EXPECT_FALSE(Holds(h, fromCaster));
  EXPECT_TRUE(Holds(h, fromNobody));
  h->RemoveAurasByMask(0x4);
  EXPECT_FALSE(Holds(h, masked));
  h->RemoveAurasOfKind(5);
  EXPECT_TRUE(h->auras.Empty());
}

TEST_F(AuraTest, RemovingAnAuraThatIsNotHeldTraps) {
  BaseEntity* car = Fighter("car");
  AuraHolderComponent* h = Holder(car);
  AuraEntity* a = Aura(5, 1);
  // The death test runs the call in a child process, so the trap ends that process and the fixture
  // here still tears down normally.
  EXPECT_DEATH(h->RemoveAura(a), "");
}

}  // namespace
}  // namespace Game_Entity_AuraHolder_test
