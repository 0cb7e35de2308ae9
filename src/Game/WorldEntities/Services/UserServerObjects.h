// What the blueprint accessors read of the logged-in user's server objects, as the game services
// layer returns them (`DurnvaleVesnorService`: the user's own object, else its offline stub), and the
// client call that saves a blueprint. The user server objects fill these once they exist; until then
// `DurnvaleVesnorService::Get` is null. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "Game/Entity/BlueprintSlotRef.h"

class Dict;
struct CarDesign;
class KepDeck;
struct PlayerAppearance;

// A container of blueprint slots of the user blueprints record ("tempBlueprints",
// "blueprintsForTestDrive").
struct BlueprintContainer {
  Vector<BlueprintSlotRef> slots;
};

// One 32-byte entry of the user blueprints record's optional list; only its key is read here.
struct BlueprintListEntry {
  u32 key = 0;
  u8 rest[28] = {};
};
static_assert(sizeof(BlueprintListEntry) == 32, "the record's entries are 32 bytes");

class UserBlueprintsObject {
 public:
  virtual BlueprintSlotRef ActiveBlueprint() const = 0;  // "activeBlueprint"
  virtual BlueprintSlotRef ActiveLeviathan() const = 0;  // "activeLeviathan"
  virtual const BlueprintContainer& TempBlueprints() const = 0;
  virtual const BlueprintContainer& TestDriveBlueprints() const = 0;
  // The optional list; null (count 0) when the record has none.
  virtual const BlueprintListEntry* Entries(u32& count) const = 0;
  virtual u64 ServerObjectId() const = 0;
  // The active blueprint's design; false when there is none (or the blueprint cache is not there).
  virtual bool GetActiveCarDesign(CarDesign& out) const {
    (void)out;
    return false;
  }

 protected:
  ~UserBlueprintsObject() = default;
};

class KepUserObject {
 public:
  virtual u32 BoughtUserBlueprints() const = 0;  // "boughtUserBlueprints"
  virtual const u64* UnlockedBlueprints(u32& count) const = 0;
  // The progress value the blueprint slot thresholds are compared with.
  virtual i32 Progress() const = 0;
  virtual KepDeck* GetOrCreateDeck(i32 deckType) = 0;
  // The user's nickname as the record holds it; empty while it holds none.
  virtual const char* Nickname() const { return ""; }
  // The user's look; false while the user record does not carry one.
  virtual bool GetAppearance(PlayerAppearance& out) const {
    (void)out;
    return false;
  }
  // The user record in its Dict form as last received (keys as the back end names them, among them
  // "clientPlatform" and "clanName"); null while none has arrived.
  virtual const Dict* UserRecord() const { return nullptr; }
  // The user's quest lists in the quest observer's form; false while the user record carries none.
  virtual bool GetQuestLists(Dict& out) const {
    (void)out;
    return false;
  }

 protected:
  ~KepUserObject() = default;
};

// The game data's blueprint slot settings.
struct BlueprintSlotSettings {
  i32 baseExtraSlots = 0;
  i32 thresholds[2] = {0, 0};
  Vector<u32> extraSlots;
};

class DurnvaleVesnorService {
 public:
  virtual UserBlueprintsObject* GetUserBlueprints() = 0;
  virtual KepUserObject* GetKepUser() = 0;
  virtual const BlueprintSlotSettings& SlotSettings() = 0;
  // `UserBlueprintsCall::SaveUserBlueprint` addressed to the server object `objectId`.
  virtual ResultFuture SaveUserBlueprint(u64 objectId, const BlueprintSlotRef& slot, StringView name,
                                         const CarDesign& design) = 0;
  // An analytics event for the current user, fire and forget: nothing comes back to the caller. The
  // services that route events through the user object override it; the others drop the event.
  virtual void SendAnalyticsEvent(const char* name, Dict& parameters) {
    (void)name;
    (void)parameters;
  }

  static DurnvaleVesnorService* Get() { return s_instance; }
  static void Install(DurnvaleVesnorService* service) { s_instance = service; }

 protected:
  ~DurnvaleVesnorService() = default;

 private:
  static inline DurnvaleVesnorService* s_instance = nullptr;
};
