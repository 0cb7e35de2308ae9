/*
 * Gives the clan and leaderboard messages their enumerations, field tables and message set. One
 * static table per enumeration feeds both the reflection registry and the EnumInfo that converts
 * values to and from text, so the two agree on names. Currencies and blueprint pools are read by a
 * simpler exact match in which a name's position is its value. The field tables then bind record
 * members to text keys, and the LBoards rows, definition and set object are built in that order,
 * with Set() giving other code access to the set.
 */
#include "GameShared/ServerObject/SOLeaderboardMessages.h"

#include "Core/Reflection/TypeRegistry.h"

namespace {
// Used both by the registry declaration and by EClientPlatformFamilyInfo. "Num" has a row of its
// own, so it is a known name with value 4.
const EnumValueDecl kPlatformFamilies[] = {{"Unknown", nullptr, 0, 0, {}, nullptr, 0},
                                           {"Pc", nullptr, 1, 0, {}, nullptr, 0},
                                           {"Xbox", nullptr, 2, 0, {}, nullptr, 0},
                                           {"Playstation", nullptr, 3, 0, {}, nullptr, 0},
                                           {"Num", nullptr, 4, 0, {}, nullptr, 0}};
// Comes to 5, one more than the value of Num, because the Num row is counted too.
constexpr u32 kPlatformFamilyCount = u32(sizeof kPlatformFamilies / sizeof kPlatformFamilies[0]);

// The reflection registry's record, so that settings and payloads carry the family as text.
TypeInfo* DeclarePlatformFamily(TypeRegistry& r) {
  // The 4 in the key goes with the four-byte int32_t underneath; the enumerations further down
  // that rest on uint8 use 1 instead.
  return r.DeclareEnum(TypeKey::Make("EClientPlatformFamily", 4), kPlatformFamilies, kPlatformFamilyCount,
                       r.FindOrCreate("int32_t", 4), EnumInfo::kKindSerializable);
}
// Hands the function to the reflection code during static initialization. The name and size have
// to equal those in DeclarePlatformFamily, or the key would stand for a different type.
TypeDeclaration s_platformFamily(&DeclarePlatformFamily, TypeKey::Make("EClientPlatformFamily", 4));
}  // namespace

const EnumInfo& EClientPlatformFamilyInfo() {
  // Built on the first call and kept for the life of the program, so callers may hold on to the
  // reference. It uses the static table above.
  static const EnumInfo info(kPlatformFamilies, kPlatformFamilyCount, nullptr);
  return info;
}

namespace {

// An ordinary function, so the arrays built with it may be filled at program start rather than at
// compile time. Objects in one source file are initialized from top to bottom, which is why these
// arrays have to stay above the TypeDeclaration objects that lead to them.
EnumValueDecl Decl(const char* name, i32 value) { return EnumValueDecl{name, nullptr, value, 0, {}, nullptr, 0}; }

// The reflection registry's records of the enumerations, named as the schemas name them.
const EnumValueDecl kLfmPolicies[] = {Decl("Closed", 0), Decl("NeedApproval", 1), Decl("OpenForAll", 2),
                                      Decl("Num", 3)};
const EnumValueDecl kBlueprintTypes[] = {Decl("Car", 0), Decl("Leviathan", 1), Decl("Helicopter", 2), Decl("Num", 3)};
// Has no "Num" row, unlike its neighbours, so its count is 3 and the text "Num" is not one of its
// names.
const EnumValueDecl kCompareRules[] = {Decl("Strict", 0), Decl("AllowBoundItems", 1), Decl("AllowAnalogs", 2)};

// Takes the array by reference, so the length is deduced from its type: kCompareRules gives 3.
// Passing a pointer does not compile, where a sizeof division would quietly give a wrong count.
template <class T, u32 N>
constexpr u32 CountOf(const T (&)[N]) {
  return N;
}

TypeInfo* DeclareLfmPolicy(TypeRegistry& r) {
  // The key size 1 and the uint8 base type have to change together if the enumeration gets wider.
  return r.DeclareEnum(TypeKey::Make("Durnvale::ClanLfmPolicy", 1), kLfmPolicies, CountOf(kLfmPolicies), r.UInt8Type(),
                       EnumInfo::kKindSerializable);
}
TypeInfo* RegisterEBlueprintTypeValues(TypeRegistry& r) {
  return r.DeclareEnum(TypeKey::Make("Durnvale::EBlueprintType", 1), kBlueprintTypes, CountOf(kBlueprintTypes),
                       r.UInt8Type(), EnumInfo::kKindSerializable);
}
TypeInfo* RegisterEPartsCompareRuleValues(TypeRegistry& r) {
  // This one is four bytes wide, so the key size is 4 and the base type is int32.
  return r.DeclareEnum(TypeKey::Make("Durnvale::EPartsCompareRule", 4), kCompareRules, CountOf(kCompareRules),
                       r.Int32Type(), EnumInfo::kKindSerializable);
}
TypeDeclaration s_lfmPolicy(&DeclareLfmPolicy, TypeKey::Make("Durnvale::ClanLfmPolicy", 1));
TypeDeclaration s_blueprintType(&RegisterEBlueprintTypeValues, TypeKey::Make("Durnvale::EBlueprintType", 1));
TypeDeclaration s_compareRule(&RegisterEPartsCompareRuleValues, TypeKey::Make("Durnvale::EPartsCompareRule", 4));

// Finds a name by comparing the whole text with each entry in turn and returns the entry's index
// as the enum value. The order of the names must therefore follow the enumeration, and inserting a
// name in the middle shifts those after it.
template <class T, u32 N>
T ExactName(const char* const (&names)[N], StringView text) {
  for (u32 i = 0; i < N; ++i)
    if (text == StringView(names[i])) return T(i);
  // No match, including for empty text, gives the index one past the last name, so a caller has to
  // check for that value before using the result.
  return T(N);
}

}  // namespace

const EnumInfo& ClanLfmPolicyInfo() {
  static const EnumInfo info(kLfmPolicies, CountOf(kLfmPolicies), nullptr);
  return info;
}

const EnumInfo& EBlueprintTypeInfo() {
  static const EnumInfo info(kBlueprintTypes, CountOf(kBlueprintTypes), nullptr);
  return info;
}

const EnumInfo& EPartsCompareRuleInfo() {
  static const EnumInfo info(kCompareRules, CountOf(kCompareRules), nullptr);
  return info;
}

// Asks the registry by the same name and size that s_lfmPolicy declares, so a rename has to be
// made in both places.
TypeInfo* ClanLfmPolicyType() { return TypeRegistry::Global().FindOrCreate("Durnvale::ClanLfmPolicy", 1, 1); }

// Text that does not parse gives Num, which is 3, and not Closed, which is 0; a caller can thus
// tell a bad name from a closed clan.
ClanLfmPolicy ClanLfmPolicyFromText(StringView text) {
  i32 v = 0;
  return ClanLfmPolicyInfo().FromString(text, &v, "|") ? ClanLfmPolicy(v) : ClanLfmPolicy::Num;
}

// "Money" gives 0, "Crystals" 1 and "ExpiringCrystals" 2; another text gives 3.
EIngameCurrency EIngameCurrencyFromName(StringView name) {
  static const char* const kNames[] = {"Money", "Crystals", "ExpiringCrystals"};
  return ExactName<EIngameCurrency>(kNames, name);
}

// Nine names, so "Arena" gives 2 and an unknown name gives 9. The digit in a name is not its
// value: "UranBattle1" stands at index 5.
BlueprintPool BlueprintPoolFromName(StringView name) {
  static const char* const kNames[] = {"ClanWars",    "ClanWarsLeviathan", "Arena",       "ArenaCasual",     "ClanPvp",
                                       "UranBattle1", "UranBattle2",       "UranBattle3", "UranBattleArcade"};
  return ExactName<BlueprintPool>(kNames, name);
}

// The plain codec serves most members here. The 3 given to SOEnumOr for lfmPolicy is the value of
// Num, the same result ClanLfmPolicyFromText gives for an unknown name. Every platformFamily goes
// through SOPlatformFamilyCodec, so a new request with that field should too. The league of a
// ranked result carries -1 as its read default, whereas the league of a placement has no such
// default. The requests for a list of entries and for removing an entry have no league key.
SO_FIELDS(ClanInfo, SOField<&ClanInfo::id>("id"), SOField<&ClanInfo::name>("name"), SOField<&ClanInfo::tag>("tag"),
          SOField<&ClanInfo::clanWarRating>("clanWarRating"), SOField<&ClanInfo::clanPvpRating>("clanPvpRating"),
          SOField<&ClanInfo::memberCount>("memberCount"), SOField<&ClanInfo::capacity>("capacity"),
          SOField<&ClanInfo::lfmEnabled>("lfmEnabled"), SOField<&ClanInfo::lfmSkipApproval>("lfmSkipApproval"),
          SOField<&ClanInfo::lfmMinLevel>("lfmMinLevel"), SOField<&ClanInfo::lfmLang>("lfmLang"),
          SOField<&ClanInfo::desc>("desc"))
SO_FIELDS(ClanSearchQuery, SOField<&ClanSearchQuery::query>("query"), SOField<&ClanSearchQuery::lang>("lang"),
          SOField<&ClanSearchQuery::lfmPolicy, SOEnumOr<&ClanLfmPolicyInfo, ClanLfmPolicy, 3>>("lfmPolicy"),
          SOField<&ClanSearchQuery::lfmLevel>("lfmLevel"), SOField<&ClanSearchQuery::skipFull>("skipFull"),
          SOField<&ClanSearchQuery::platformFamily, SOPlatformFamilyCodec>("platformFamily"))
SO_FIELDS(LeaderboardPlacement, SOField<&LeaderboardPlacement::lbName>("lbName"),
          SOField<&LeaderboardPlacement::season>("season"), SOField<&LeaderboardPlacement::pos>("pos"),
          SOField<&LeaderboardPlacement::league>("league"), SOField<&LeaderboardPlacement::score>("score"))
SO_FIELDS(LeaderboardRankedResult, SOField<&LeaderboardRankedResult::pos>("pos"),
          SOField<&LeaderboardRankedResult::league, SOReadDefault<i32, -1>>("league"))
SO_FIELDS(LBGetRankBody, SOField<&LBGetRankBody::lb>("lb"),
          SOField<&LBGetRankBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"),
          SOField<&LBGetRankBody::id>("id"), SOField<&LBGetRankBody::cid>("cid"),
          SOField<&LBGetRankBody::season>("season"), SOField<&LBGetRankBody::league>("league"))
SO_FIELDS(LBResultBody, SOField<&LBResultBody::error>("error"), SOField<&LBResultBody::r>("r"))
SO_FIELDS(LBShortResultBody, SOField<&LBShortResultBody::error>("error"), SOField<&LBShortResultBody::r>("r"))
SO_FIELDS(LBSizeResultBody, SOField<&LBSizeResultBody::error>("error"), SOField<&LBSizeResultBody::size>("size"))
SO_FIELDS(LeaderboardRange, SOField<&LeaderboardRange::fromScore>("fromScore"),
          SOField<&LeaderboardRange::toScore>("toScore"), SOField<&LeaderboardRange::includeFrom>("includeFrom"),
          SOField<&LeaderboardRange::includeTo>("includeTo"), SOField<&LeaderboardRange::limit>("limit"))
SO_FIELDS(LBEventBody, SOField<&LBEventBody::evName>("evName"), SOField<&LBEventBody::evProps>("evProps"))
SO_FIELDS(LBGetEntriesRangeBody, SOField<&LBGetEntriesRangeBody::lb>("lb"),
          SOField<&LBGetEntriesRangeBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"),
          SOField<&LBGetEntriesRangeBody::from>("from"), SOField<&LBGetEntriesRangeBody::to>("to"),
          SOField<&LBGetEntriesRangeBody::cid>("cid"), SOField<&LBGetEntriesRangeBody::season>("season"),
          SOField<&LBGetEntriesRangeBody::league>("league"))
SO_FIELDS(LBGetEntriesListBody, SOField<&LBGetEntriesListBody::lb>("lb"),
          SOField<&LBGetEntriesListBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"),
          SOField<&LBGetEntriesListBody::ids>("ids"), SOField<&LBGetEntriesListBody::cid>("cid"),
          SOField<&LBGetEntriesListBody::season>("season"))
SO_FIELDS(LBGetSizeBody, SOField<&LBGetSizeBody::lb>("lb"),
          SOField<&LBGetSizeBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"),
          SOField<&LBGetSizeBody::cid>("cid"), SOField<&LBGetSizeBody::season>("season"),
          SOField<&LBGetSizeBody::league>("league"))
SO_FIELDS(LBRemoveEntryBody, SOField<&LBRemoveEntryBody::lb>("lb"), SOField<&LBRemoveEntryBody::id>("id"),
          SOField<&LBRemoveEntryBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"),
          SOField<&LBRemoveEntryBody::cid>("cid"), SOField<&LBRemoveEntryBody::season>("season"))
SO_FIELDS(LBSearchInActiveBody, SOField<&LBSearchInActiveBody::id>("id"), SOField<&LBSearchInActiveBody::cid>("cid"),
          SOField<&LBSearchInActiveBody::entityType>("entityType"),
          SOField<&LBSearchInActiveBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"))
SO_FIELDS(LBGetRangeByScoreBody, SOField<&LBGetRangeByScoreBody::lb>("lb"),
          SOField<&LBGetRangeByScoreBody::range>("range"),
          SOField<&LBGetRangeByScoreBody::platformFamily, SOPlatformFamilyCodec>("platformFamily"),
          SOField<&LBGetRangeByScoreBody::cid>("cid"), SOField<&LBGetRangeByScoreBody::season>("season"),
          SOField<&LBGetRangeByScoreBody::league>("league"))

namespace {

// Declared ahead because the definition refers to itself: its last member is a factory
// instantiated on the definition's own address.
extern const SOMsgSetDef kLBoardsDef;

// Thirteen rows, with the count taken from the array below, so a new message needs a row here but
// no number changed.
const SOMsgRow kLBoardsRows[] = {
    SOMsg<LBoards::AddEvent>(),
    SOMsg<LBoards::GetEntriesRange>(),
    SOMsg<LBoards::GetEntriesList>(),
    SOMsg<LBoards::GetRank>(),
    SOMsg<LBoards::GetSize>(),
    SOMsg<LBoards::RemoveEntry>(),
    SOMsg<LBoards::SearchInActiveLeaderboards>(),
    SOMsg<LBoards::Result>(),
    SOMsg<LBoards::ShortResult>(),
    SOMsg<LBoards::SizeResult>(),
    SOMsg<LBoards::AddRankedEventResult>(),
    SOMsg<LBoards::AddRankedEvent>(),
    SOMsg<LBoards::GetRangeByScore>(),
};

// The members are filled by position: name, set id, signature, rows, row count, factory. The count
// is narrowed to 16 bits.
const SOMsgSetDef kLBoardsDef = {"LBoards",
                                 LBoards::kMsgSetId,
                                 LBoards::kSignature,
                                 kLBoardsRows,
                                 u16(sizeof kLBoardsRows / sizeof kLBoardsRows[0]),
                                 &SOSetFactory<&kLBoardsDef>};

// Built from the definition above, which is static and so lasts as long as the program does.
SOMessageSet g_lboards(kLBoardsDef);

}  // namespace

// Gives out the one file-local set; the caller must not delete it.
SOMessageSet& LBoards::Set() { return g_lboards; }
