// A whole number shown on a model with digit bones: one small digit entity sits on each bone whose
// name begins with the prefix and "digit_01" … "digit_10" (01 the leftmost, most significant) and
// shows the skin of its decimal digit ("0" … "9"; leading places show the blank skin "-", or "0"
// where the digit model has none). A number that does not fit shows "9" everywhere.
// `NumericDisplayDigits` is the record the displaying classes embed; `NumericDisplay` is the map entity
// whose number scripts set ("SetNumber") and the server replicates. Main thread only.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Game/Entity/BaseEntity.h"

struct EntityDef;
struct PreservedAssetSet;

struct NumericDisplayDigits {
  struct Digit {
    EntityHandle entity;
    u32 position;  // 0: the leftmost
  };
  InlineVector<Digit, 10> digits;
  InlineVector<u32, 10> skins;  // of "0" … "9" in the digit model
  EngineEntity* owner = nullptr;
  u32 value = 0;
  i32 blankSkin = -1;
  u32 digitCount = 0;     // one more than the largest position
  u64 overflowLimit = 1;  // 10 to the power of the digit count (ten digits hold every 32-bit value)

  // From the owner's definition ("digit_def"): the digit skins and one digit per digit bone. Every
  // failure is an ERROR and leaves the display without digits.
  bool Build(StringView prefix);
  // Every digit takes the skin of its digit of `value`.
  void Show();
  // The owner's view distance reaches every digit.
  void SyncDrawDistance();
  // Calls fn(bone, position) for each digit bone of the owner's pose; false when fn stopped it.
  template <class Fn>
  bool ForEachDigitBone(StringView prefix, Fn&& fn) const;
  // The skin a digit shows now (-1 for a digit that is gone).
  i32 SkinShown(u32 digit) const;
  // What an owner's definition loads for its digits: the `digit_def` model with the skins "0" … "9" and "-".
  static void Precache(PreservedAssetSet& set, const EntityDef& ownerDef);
  // Digits without a value on `owner`'s digit bones of `prefix` (previews): plain entities of the digit
  // model showing the blank skin, not recorded. Any missing piece: nothing, silently.
  static void SpawnStaticDigits(EngineEntity& owner, const ScriptTable& ownerDef, StringView prefix);

 private:
  void Clear();
};

class alignas(16) NumericDisplay : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  NumericDisplay() { m_digits.owner = this; }
  // The base spawn, then the digits (no prefix).
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // A changed value is stored and shown; on the server and on clients alike.
  void SetNumber(u32 value);
  u32 Number() const { return m_digits.value; }
  const NumericDisplayDigits& Digits() const { return m_digits; }
  // The base entity's record, then the value (delta-coded 32 bits).
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

 private:
  NumericDisplayDigits m_digits;
};
