/*
 * Loads, stores and checks two kinds of mob scaling settings and works out damage and health
 * multipliers from them. PveMobScale is looked up by difficulty index and PersonalMobScale by set
 * name, but both hold rating bands and share the band reader, the order check and the BandAbove
 * search. That search takes the first match, so it relies on the rising bounds that both Validate
 * methods test. PveDamageScale joins the two for a single hit: an empty key uses the difficulty's
 * bands, any other key the named set.
 */
#include "GameShared/MobScaleSettings.h"

#include <algorithm>

#include "GameShared/SettingsFields.h"
#include "GameShared/SettingsLists.h"

namespace {

const char kPve[] = "pveMobScale";
const char kBands[] = "mobScaleByPlayerRating";
const char kByPlayers[] = "mobScaleByPlayersNum";
const char kByBotlist[] = "mobScaleByBotlist";
const char kAmmo[] = "ammoRefillByPlayersNum";
const char kPersonal[] = "personalMobScale";
const char kDamageScale[] = "difficultyMobDamageScale";
const char kHealthScale[] = "difficultyMobHealthScale";

// The current values go in as fallbacks, so a key that is missing leaves the factor of a freshly
// added record at 1.
void ReadFactor(const Dict& in, f32& damage, f32& health) {
  damage = Settings::ReadReal(in, "damage", damage);
  health = Settings::ReadReal(in, "health", health);
}

void WriteFactor(Dict& out, f32 damage, f32 health) {
  Settings::WriteReal(out, "damage", damage);
  Settings::WriteReal(out, "health", health);
}

// Object elements only; other elements add nothing.
template <class F>
void ForEachObject(const Dict& in, const char* key, F f) {
  // A missing key and a value that is not an array both end as a null array, so f is not called
  // for either.
  const DictValue* v = Settings::Find(in, key);
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  for (const DictValue& element : *array)
    if (const Dict* object = element.AsDict()) f(*object);
}

void WriteBands(Dict& out, const Vector<RatingScaleBand>& bands) {
  // An empty list writes no key, and a missing key reads back as an empty list, so the round trip
  // loses nothing.
  if (!bands.Empty()) Settings::WriteRecordList(out, kBands, bands);
}

// Bands whose bounds do not increase. The one message shape of both settings, with the prefix of the
// band list ("pveMobScale[0]" or a set's name).
void CheckBandOrder(const String& prefix, const Vector<RatingScaleBand>& bands, u32 j, String& errors) {
  // Looks only at band j and the one before it, so the caller has to run it for every j. Equal
  // bounds are reported too: with bounds 1000 and 1000, a rating of 900 stops at the first band
  // and 1000 matches neither, so the second could not be picked.
  if (j == 0 || bands[j - 1].rating < bands[j].rating) return;
  errors.AppendFormat("%s.%s[%u].%s must be less then %s.%s[%u].%s\n", prefix.c_str(), kBands, j - 1, "rating",
                      prefix.c_str(), kBands, j, "rating");
}

}  // namespace

void RatingScaleBand::ReadFromDict(const Dict& in) {
  // Keys that are missing keep the member's value. A new band read from an empty object has
  // factors of 1 and the bound 999999, which covers ratings up to 999998.
  incoming = Settings::ReadReal(in, "incoming", incoming);
  outgoing = Settings::ReadReal(in, "outgoing", outgoing);
  rating = Settings::ReadInt(in, "rating", rating);
}

void RatingScaleBand::WriteToDict(Dict& out) const {
  Settings::WriteReal(out, "incoming", incoming);
  Settings::WriteReal(out, "outgoing", outgoing);
  Settings::WriteInt(out, "rating", rating);
}

void PveMobScale::ReadFromDict(const Dict& in) {
  // The records below are appended, so without this a second read would add its difficulties after
  // the old ones.
  difficulties.Clear();
  ammoRefill.Clear();
  // Elements that are not objects are skipped without leaving a blank, which moves later ones
  // down: in a list of object, number, object, the last becomes difficulty 1, not 2.
  ForEachObject(in, kPve, [&](const Dict& d) {
    // The nested reads fill this record through the reference, which holds because the list does
    // not grow again before the next object.
    PveDifficultyMobScale& difficulty = difficulties.EmplaceBack();
    ForEachObject(d, kBands, [&](const Dict& b) { difficulty.ratingBands.EmplaceBack().ReadFromDict(b); });
    ForEachObject(d, kByPlayers, [&](const Dict& f) {
      MobScaleFactor& factor = difficulty.byPlayers.EmplaceBack();
      ReadFactor(f, factor.damage, factor.health);
    });
    const Dict& botlists = Settings::Nested(d, kByBotlist);
    for (const auto& member : botlists) {
      const Dict* object = member.value.AsDict();
      if (!object) continue;
      BotlistMobScale& scale = difficulty.byBotlist.EmplaceBack();
      // Bot lists are stored as an object and not as an array, so the name comes from the member's
      // key.
      scale.name = member.key;
      ReadFactor(*object, scale.damage, scale.health);
    }
  });
  Settings::ReadRealList(in, kAmmo, ammoRefill);
}

void PveMobScale::WriteToDict(Dict& out) const {
  if (!difficulties.Empty()) {
    Settings::WriteRecordList(out, kPve, difficulties, [](const PveDifficultyMobScale& d, Dict& o) {
      WriteBands(o, d.ratingBands);
      if (!d.byPlayers.Empty())
        Settings::WriteRecordList(o, kByPlayers, d.byPlayers,
                                  [](const MobScaleFactor& f, Dict& fo) { WriteFactor(fo, f.damage, f.health); });
      if (!d.byBotlist.Empty()) {
        Dict& botlists = Settings::WriteNested(o, kByBotlist);
        for (const BotlistMobScale& b : d.byBotlist)
          WriteFactor(botlists.GetOrAddByKey(b.name).MakeDict(), b.damage, b.health);
      }
    });
  }
  if (!ammoRefill.Empty()) Settings::WriteRealList(out, kAmmo, ammoRefill);
}

bool PveMobScale::Validate(String& errors) const {
  // The result depends on whether the text grew during this call, so messages already in it do not
  // count as a failure here.
  const u32 before = errors.Length();
  for (u32 i = 0; i < difficulties.Size(); ++i) {
    const PveDifficultyMobScale& d = difficulties[i];
    String prefix;
    prefix.AppendFormat("%s[%d]", kPve, i32(i));
    for (u32 j = 0; j < d.ratingBands.Size(); ++j) {
      CheckBandOrder(prefix, d.ratingBands, j, errors);
      // The negated comparison also catches NaN, which a test for <= 0 would let through.
      if (!(d.ratingBands[j].incoming > 0.0f))
        errors.AppendFormat("%s[%d].%s[%u].%s must be positive\n", kPve, i32(i), kBands, j, "incoming");
      if (!(d.ratingBands[j].outgoing > 0.0f))
        errors.AppendFormat("%s[%d].%s[%u].%s  must be positive\n", kPve, i32(i), kBands, j, "outgoing");
    }
    for (u32 j = 0; j < d.byPlayers.Size(); ++j) {
      if (!(d.byPlayers[j].damage > 0.0f))
        errors.AppendFormat("%s[%d].%s[%u].%s must be positive\n", kPve, i32(i), kByPlayers, j, "damage");
      if (!(d.byPlayers[j].health > 0.0f))
        errors.AppendFormat("%s[%d].%s[%u].%s must be positive\n", kPve, i32(i), kByPlayers, j, "health");
    }
    for (const BotlistMobScale& b : d.byBotlist) {
      if (!(b.damage > 0.0f))
        errors.AppendFormat("%s[%d].%s.%s.%s must be positive\n", kPve, i32(i), kByBotlist, b.name.c_str(), "damage");
      if (!(b.health > 0.0f))
        errors.AppendFormat("%s[%d].%s.%s.%s must be positive\n", kPve, i32(i), kByBotlist, b.name.c_str(), "health");
    }
  }
  // Unlike the factors above, a refill share may be 0. NaN fails both comparisons and is reported
  // as well.
  for (u32 k = 0; k < ammoRefill.Size(); ++k)
    if (!(ammoRefill[k] >= 0.0f && ammoRefill[k] <= 1.0f))
      errors.AppendFormat("%s[%u] must be in [ 0.0; 1.0 ] (current value %f).", kAmmo, k, double(ammoRefill[k]));
  return errors.Length() == before;
}

namespace {
// The first band whose bound is above the rating; null for none.
const RatingScaleBand* BandAbove(const Vector<RatingScaleBand>& bands, i32 rating) {
  // A bound belongs to the next band: with bounds 1000 and 2000, a rating of 999 gives the first
  // band, 1000 the second, and 2000 none.
  for (const RatingScaleBand& band : bands)
    if (band.rating > rating) return &band;
  return nullptr;
}
}  // namespace

const RatingScaleBand* PveMobScale::FindRatingBand(i32 difficulty, i32 rating) const {
  // Has to come before the clamp: without records last would be -1, and the index built from it
  // would lie far outside the list.
  if (difficulties.Empty()) return nullptr;
  const i32 last = i32(difficulties.Size()) - 1;
  // With three records, difficulty -1 uses record 0 and difficulty 7 uses record 2.
  const i32 index = difficulty < 0 ? 0 : (difficulty > last ? last : difficulty);
  return BandAbove(difficulties[u32(index)].ratingBands, rating);
}

void PveMobScale::Apply(i32 difficulty, i32 activePlayers, const SharedString& botlist, f32& damage,
                        f32& health) const {
  if (difficulties.Empty()) return;
  const i32 last = i32(difficulties.Size()) - 1;
  const PveDifficultyMobScale& record = difficulties[u32(difficulty < 0 ? 0 : (difficulty > last ? last : difficulty))];
  // Both tests keep the subtraction below from wrapping under zero. With four entries, one player
  // uses index 0 and six players use index 3.
  if (activePlayers > 0 && !record.byPlayers.Empty()) {
    const MobScaleFactor& f = record.byPlayers[std::min(u32(activePlayers), record.byPlayers.Size()) - 1u];
    damage *= f.damage;
    health *= f.health;
  }
  if (botlist.Empty()) return;
  for (const BotlistMobScale& b : record.byBotlist)
    if (b.name == botlist) {
      // This multiplies on top of the player-count factor: 1.5 for the players and 2 for the bot
      // list raise the damage threefold. Returning after the first match keeps a repeated name
      // from being applied twice.
      damage *= b.damage;
      health *= b.health;
      return;
    }
}

f32 PveDamageScale(const PveMobScale* scale, const PersonalMobScale* sets, i32 difficulty, bool pveBattle,
                   const SharedString& key, const PveHitSide& attacker, const PveHitSide& target) {
  const bool mobOnPlayer = attacker.player < 0 && target.player >= 0;
  const bool playerOnMob = attacker.player >= 0 && target.player < 0;
  if (!mobOnPlayer && !playerOnMob) return 1.0f;
  // From here on the rating and party size come from the human side, whichever way the hit goes;
  // only the choice between incoming and outgoing depends on the direction.
  const PveHitSide& player = mobOnPlayer ? target : attacker;
  if (key.Empty()) {
    // The battle type and scale matter only without a key. A named set below applies whatever
    // pveBattle says.
    if (!pveBattle || !scale) return 1.0f;
    const RatingScaleBand* band = scale->FindRatingBand(difficulty, player.rating);
    return band ? (mobOnPlayer ? band->incoming : band->outgoing) : 1.0f;
  }
  const PersonalMobScaleEntry* set = sets ? sets->Find(key) : nullptr;
  if (!set) return 1.0f;
  const RatingScaleBand* band = BandAbove(set->ratingBands, player.rating);
  // A rating above the last bound starts from 1 but still gets the party term below.
  f32 v = band ? (mobOnPlayer ? band->incoming : band->outgoing) : 1.0f;
  if (player.partySize > 0) {
    // A party of 3 uses index 2 and a party of 12 uses index 7. The term is added, not multiplied:
    // a band factor of 1.2 with a term of -0.3 gives 0.9.
    const u32 i = std::min(u32(player.partySize), PersonalMobScaleEntry::kPartySlots) - 1u;
    v += mobOnPlayer ? set->partyIncoming[i] : set->partyOutgoing[i];
  }
  // Party terms may be negative and larger than the band's factor, which would turn the multiplier
  // negative. The comparison turns NaN into 0 as well.
  return v > 0.0f ? v : 0.0f;
}

namespace {

// Slot k takes element k while there is one, else the slot before it; no array gives zeros.
void ReadPartySlots(const Dict& in, const char* key, f32 (&slots)[PersonalMobScaleEntry::kPartySlots]) {
  const DictValue* v = Settings::Find(in, key);
  const DictArray* array = v ? v->AsArray() : nullptr;
  // Slots must be filled in rising order because a missing element copies the slot just set. The
  // array [0.1, 0.2] gives 0.1 and then 0.2 seven times; an empty array gives zeros, and elements
  // past the eighth are ignored.
  for (u32 k = 0; k < PersonalMobScaleEntry::kPartySlots; ++k) {
    if (!array)
      slots[k] = 0.0f;
    else if (k < array->Count())
      slots[k] = (*array)[k].ToFloat();
    else
      slots[k] = k == 0 ? 0.0f : slots[k - 1];
  }
}

void WritePartySlots(Dict& out, const char* key, const f32 (&slots)[PersonalMobScaleEntry::kPartySlots]) {
  // Zeros throughout are left out, since a missing array reads as zeros. Otherwise all eight slots
  // are written, so a shorter list comes back in its filled-up form.
  bool any = false;
  for (f32 s : slots) any = any || s != 0.0f;
  if (!any) return;
  DictArray& array = Settings::WriteArray(out, key, PersonalMobScaleEntry::kPartySlots);
  for (f32 s : slots) array.Append().SetFloat(s);
}

f32 Smallest(const f32 (&slots)[PersonalMobScaleEntry::kPartySlots]) {
  // Starting at 0 and not at the first slot covers a player with party size 0, who gets no term.
  // The result is therefore never above 0: slots 0.1 and -0.2 with zeros after them give -0.2, and
  // positive slots give 0.
  f32 least = 0.0f;
  for (f32 s : slots) least = s < least ? s : least;
  return least;
}

}  // namespace

void PersonalMobScale::ReadFromDict(const Dict& in) {
  entries.Clear();
  for (const auto& member : Settings::Nested(in, kPersonal)) {
    const Dict* object = member.value.AsDict();
    if (!object) continue;
    PersonalMobScaleEntry& entry = entries.EmplaceBack();
    entry.name = member.key;
    // Every element adds a band, an object one also reads its keys.
    if (const DictValue* v = Settings::Find(*object, kBands); v && v->AsArray()) {
      for (const DictValue& element : *v->AsArray()) {
        // An element that is not an object leaves a band with the default factors and bound, so
        // the bands after it keep their index.
        RatingScaleBand& band = entry.ratingBands.EmplaceBack();
        if (const Dict* b = element.AsDict()) band.ReadFromDict(*b);
      }
    }
    Settings::ReadRealList(*object, kDamageScale, entry.damageScale);
    Settings::ReadRealList(*object, kHealthScale, entry.healthScale);
    ReadPartySlots(*object, "partyIncoming", entry.partyIncoming);
    ReadPartySlots(*object, "partyOutgoing", entry.partyOutgoing);
  }
}

void PersonalMobScale::WriteToDict(Dict& out) const {
  Dict sets;
  for (const PersonalMobScaleEntry& entry : entries) {
    Dict object;
    WriteBands(object, entry.ratingBands);
    if (!entry.damageScale.Empty()) Settings::WriteRealList(object, kDamageScale, entry.damageScale);
    if (!entry.healthScale.Empty()) Settings::WriteRealList(object, kHealthScale, entry.healthScale);
    WritePartySlots(object, "partyIncoming", entry.partyIncoming);
    WritePartySlots(object, "partyOutgoing", entry.partyOutgoing);
    // A set without content is dropped. PveDamageScale gives 1 in both cases, for an unknown name
    // as for a set with no bands and zero terms.
    if (!object.Empty()) sets.SetDictByKey(entry.name, object);
  }
  if (!sets.Empty()) out.SetDictByKey(SharedString(kPersonal), sets);
}

bool PersonalMobScale::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (const PersonalMobScaleEntry& entry : entries) {
    const char* n = entry.name.c_str();
    const String prefix(n);
    // The lowest term of each direction stands for the worst party size: if a band stays positive
    // with it, it does so for the other sizes too. A band of 0.5 with a lowest term of -0.5 sums
    // to 0 and is reported.
    const f32 a = Smallest(entry.partyIncoming);
    const f32 b = Smallest(entry.partyOutgoing);
    for (u32 i = 0; i < entry.ratingBands.Size(); ++i) {
      const RatingScaleBand& band = entry.ratingBands[i];
      CheckBandOrder(prefix, entry.ratingBands, i, errors);
      if (!(band.incoming > 0.0f) || !(band.outgoing > 0.0f)) {
        errors.AppendFormat("%s.%s[%u].%s and %s.%s[%u].%s must be positive\n", n, kBands, i, "incoming", n, kBands, i,
                            "outgoing");
        // A factor that is not positive cannot become so by adding a term of at most 0, so the
        // sums are not tested for this band in either direction.
        continue;
      }
      if (!(band.incoming + a > 0.0f))
        errors.AppendFormat("%s.%s[%u].%s + %s must be positive\n", n, kBands, i, "incoming", "partyIncoming");
      if (!(band.outgoing + b > 0.0f))
        errors.AppendFormat("%s.%s[%u].%s + %s must be positive\n", n, kBands, i, "outgoing", "partyOutgoing");
    }
    for (u32 k = 0; k < entry.damageScale.Size(); ++k)
      if (!(entry.damageScale[k] > 0.0f)) errors.AppendFormat("%s.%s[%d] must be positive\n", n, kDamageScale, i32(k));
    for (u32 k = 0; k < entry.healthScale.Size(); ++k)
      if (!(entry.healthScale[k] > 0.0f)) errors.AppendFormat("%s.%s[%d] must be positive\n", n, kHealthScale, i32(k));
  }
  return errors.Length() == before;
}

const PersonalMobScaleEntry* PersonalMobScale::Find(const SharedString& name) const {
  // The result points into entries, so it must not be kept across a new read or another change of
  // the list.
  for (const PersonalMobScaleEntry& entry : entries)
    if (entry.name == name) return &entry;
  return nullptr;
}
