// Word parts the chat word filter also blocks (which must be written in lower case) and also lets
// through.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "GameShared/ServerObject/UserRoles.h"

class ObscenityFilterSettings final : public PersistableData {
 public:
  Vector<String> additionalStopList;
  Vector<String> additionalWhiteList;

  bool Load() override { return false; }
  // Only the stop list is tested. Lower case is the engine's text fold, which also drops accents: an
  // accented entry is reported with its plain form.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
