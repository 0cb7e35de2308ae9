// Item definitions some servers hide from the market, the blueprint exhibition and profile progress,
// and those automatic car building may not use. Every name must be an item definition.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

class HiddenKepItemContainer final : public PersistableData {
 public:
  Vector<SharedString> items;
  Vector<SharedString> autobuildItems;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
using HiddenKepItems = HiddenKepItemContainer;
