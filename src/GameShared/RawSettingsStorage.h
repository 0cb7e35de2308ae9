// A storage whose content type another subsystem owns and has not built yet: it keeps the JSON content as
// it came, whole, so that nothing a peer or a file sent is lost, and checks nothing. The owner replaces
// the row's class with its own type.
#pragma once
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/UserRoles.h"

class RawSettingsStorage : public PersistableData {
 public:
  const Dict& Content() const { return m_content; }
  bool Load() override { return false; }
  bool Validate(String&) const override { return true; }
  void ReadFromDict(const Dict& in) override { m_content = in; }
  void WriteToDict(Dict& out) const override { out = m_content; }

 private:
  Dict m_content;
};

// One class per row so that each row has its own live instance.
template <u32 Row>
class RawSettings final : public RawSettingsStorage {};
