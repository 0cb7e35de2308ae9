// What a custom-game lobby may offer: the bot lists to choose from, and per map the gameplays that
// everybody or only some user roles may play there, with the map's environments for the death area and
// the damage areas and whether helicopters may be used on it.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

// An entry that lets nobody play (not for all and no roles) is never kept.
struct CustomGameGameplayAccess {
  SharedString gameplay;
  bool forAll = false;
  Vector<SharedString> forRoles;  // who may play it when not for all
};

struct CustomGameMapData {
  SharedString map;
  Vector<CustomGameGameplayAccess> gameplays;
  i32 deathAreaEnvironment = -1;
  i32 hurtBoxEnvironment = -1;
  bool helicopterReady = false;
};

class CustomGameDataContainer final : public PersistableData {
 public:
  Vector<CustomGameMapData> maps;
  Vector<String> mobList;

  // The maps of the map-gameplay table that offer the gameplay, in the table's order: for "admin" those
  // where it is released, for any other role those where this data lets the role play it.
  void GetMapsForGameplay(const SharedString& gameplay, const SharedString& role, Vector<SharedString>& out) const;
  // -1, -1 and false for a map the data does not name.
  i32 GetDeathAreaEnvironment(const SharedString& map) const;
  i32 GetHurtBoxEnvironment(const SharedString& map) const;
  bool IsHelicopterReady(const SharedString& map) const;
  const CustomGameMapData* FindMap(const SharedString& map) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  // A document without a non-empty "customGameData" object leaves the content as it was.
  void ReadFromDict(const Dict& in) override;
  // Nothing at all without maps.
  void WriteToDict(Dict& out) const override;
};
