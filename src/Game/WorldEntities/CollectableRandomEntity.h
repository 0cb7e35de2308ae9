// `CollectableRandomEntity`: a pick-up placed in many spots, of which each player sees only a random
// selection: a random number of ordinary ones and, by chance, one exclusive collectable of a collection
// the player does not own yet. Taking one hides it for that player, plays a take effect on the taker's
// screen, counts for quests and, for an exclusive one, asks the back end for the collection's reward.
// Per-player availability is the enabled mask of the entity's usable component. The server sends the
// take effect to the taker's client as the named remote call "EmitTakeEffectRpc" (the network id).
#pragma once
#include "Core/Console/CVar.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"

namespace CollectableVariables {
extern CVar minCount;
extern CVar maxCount;
extern CVar exclusiveProbability;
}  // namespace CollectableVariables

struct PreservedAssetSet;
struct EntityDef;

class CollectableRandomEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;

  CollectableRandomEntity();
  ~CollectableRandomEntity() override;

  // "collection", "exclusive", and for an ordinary collectable one model of "models" from the shared
  // random generator. Hidden in play; usable by nobody until assigned.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;

  // The server's choice for a joining player (slots above 31 are ignored). The random state starts
  // from the level seed for every player, so the same seed and join order give the same selections.
  static void AssignToPlayer(i32 slot);
  // The use of `c` by `slot` (slots above 31 are ignored): the usable component's callback.
  static void Take(CollectableRandomEntity* c, i32 slot);
  // The taker's screen: the definition's "take_effect" at the collectable (nothing without one).
  static void PlayTakeEffect(CollectableRandomEntity* c);
  // What loading its definition precaches: the base entity's keys, then every model of "models".
  static void CollectDefResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  // Base state, then whether the receiving client may use it now, and then the usable state.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // A usable state shows the collectable, none removes the usable record and hides it; a record cut
  // short or refused applies nothing more (false).
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The chance in percent as used: the variable clamped to [0, 100] (0: no exclusives).
  static f32 ExclusiveChance();
  // "models" entries as paths: '\' becomes '/', cut to 260 characters.
  static void NormaliseModelPath(const char* in, String& out);

  bool Exclusive() const { return m_exclusive; }
  const SharedString& Collection() const { return m_collection; }
  const String& ModelPath() const { return m_modelPath; }
  bool AvailableTo(i32 slot) const;

  static const Vector<CollectableRandomEntity*>& All();

 private:
  bool m_exclusive = false;
  SharedString m_collection;
  String m_modelPath;  // the ordinary collectable's pick, empty when it keeps the definition's model
  i32 m_listIndex = -1;
  using List = UnorderedObjectList<CollectableRandomEntity, &CollectableRandomEntity::m_listIndex>;
};
