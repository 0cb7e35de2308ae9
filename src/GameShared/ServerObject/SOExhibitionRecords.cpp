/*
 * Gives the exhibition's records their Dict keys and picks a special codec where a field's type
 * alone does not settle how it is read. These records are the payload of the BEProto bodies: a
 * filter travels inside a listing request, a list of descriptions or a download inside an answer,
 * and a posting inside the decoration requests. Most are plain field tables; HangarDecoration
 * instead writes and reads its two fields by hand. Three codecs stand apart from the defaults: one
 * for lists of texts and one for the sort of each filter.
 */
#include "GameShared/ServerObject/SOExhibitionRecords.h"

namespace {

// The text lists of these records take string elements only: an element of another kind reads as
// the empty text (bits as any text list).
struct TextsOnlyCodec : SOCodec<Vector<SharedString>> {
  using WireCodec = SOCodec<Vector<SharedString>>;
  // Replaces only the reading from a Dict. The writing comes from the base codec unchanged, and
  // WireCodec names that base so that the bit form stays the ordinary one.
  static void FromDict(Vector<SharedString>& v, const Dict& d, const char* key) {
    // Cleared before the lookup, so a Dict without the array gives an empty list and not the one
    // left from an earlier read.
    v.Clear();
    const DictArray* in = d.FindArray(SharedStringKey(key));
    if (!in) return;
    v.Reserve(in->Size());
    // An element of the wrong kind is replaced and not skipped, so the size and the positions stay
    // those of the array: "a", 5, "b" reads as "a", an empty text, "b". A number is not turned
    // into its digits.
    for (const DictValue& e : *in) v.PushBack(e.IsString() ? e.ToSharedString() : SharedString());
  }
};

}  // namespace

using SortCodec = SOReadDefault<u8, BluerprintExhibitionFilter::kDefaultSort>;
using DDSortCodec = SOReadDefault<u8, DecorationDesignFilter::kDefaultSort>;

// Most rows let the member's type choose the codec; a second template argument overrides it. The
// text lists, which are the tags of a description and the def and tag lists of the filter, name
// TextsOnlyCodec, so a new text list here has to name it too or it reads other kinds of elements
// the default way. The continue token is a fixed array of three i64 values and not a counted list.
// The filter's sort goes through a codec that carries the filter's own default.
SO_FIELDS(BlueprintDescription, SOField<&BlueprintDescription::id>("id"),
          SOField<&BlueprintDescription::ownerUid>("ownerUid"),
          SOField<&BlueprintDescription::creationTime>("creationTime"),
          SOField<&BlueprintDescription::likeTime>("likeTime"), SOField<&BlueprintDescription::name>("name"),
          SOField<&BlueprintDescription::likesCount>("likesCount"),
          SOField<&BlueprintDescription::downloadsCount>("downloadsCount"),
          SOField<&BlueprintDescription::design>("design"), SOField<&BlueprintDescription::bitmap>("bitmap"),
          SOField<&BlueprintDescription::tags, TextsOnlyCodec>("tags"), SOField<&BlueprintDescription::liked>("liked"),
          SOField<&BlueprintDescription::powerscore>("powerscore"),
          SOField<&BlueprintDescription::bitmapPartsCount>("bitmapPartsCount"),
          SOField<&BlueprintDescription::ownedPartsCount>("ownedPartsCount"),
          SOField<&BlueprintDescription::nameDistance>("nameDistance"))
SO_FIELDS(BlueprintsListContinueToken, SOField<&BlueprintsListContinueToken::value, SOFixedArray<i64, 3>>("value"))
SO_FIELDS(BlueprintsList, SOField<&BlueprintsList::blueprints>("blueprints"),
          SOField<&BlueprintsList::continueToken>("continueToken"))
SO_FIELDS(BlueprintDownload, SOField<&BlueprintDownload::name>("name"), SOField<&BlueprintDownload::design>("design"),
          SOField<&BlueprintDownload::firstTime>("firstTime"),
          SOField<&BlueprintDownload::downloadsCount>("downloadsCount"),
          SOField<&BlueprintDownload::creationTime>("creationTime"))
SO_FIELDS(BlueprintTagItem, SOField<&BlueprintTagItem::blueprintId>("blueprintId"),
          SOField<&BlueprintTagItem::tag>("tag"), SOField<&BlueprintTagItem::votesCount>("votesCount"),
          SOField<&BlueprintTagItem::isVotedByMe>("isVotedByMe"))
SO_FIELDS(ExhibitionUserCounters, SOField<&ExhibitionUserCounters::downloadsCount>("downloadsCount"),
          SOField<&ExhibitionUserCounters::downloadsCountLastWeek>("downloadsCountLastWeek"),
          SOField<&ExhibitionUserCounters::likesCount>("likesCount"),
          SOField<&ExhibitionUserCounters::likesCountLastWeek>("likesCountLastWeek"))
SO_FIELDS(BrawlExhibitionUserCounters, SOField<&BrawlExhibitionUserCounters::likesCount>("likesCount"),
          SOField<&BrawlExhibitionUserCounters::likesCountLastWeek>("likesCountLastWeek"))
SO_FIELDS(DefNameCount, SOField<&DefNameCount::def>("def"), SOField<&DefNameCount::count>("count"))
SO_FIELDS(BluerprintExhibitionFilter, SOField<&BluerprintExhibitionFilter::blueprintType>("blueprintType"),
          SOField<&BluerprintExhibitionFilter::sort, SortCodec>("sort"), SOField<&BluerprintExhibitionFilter::id>("id"),
          SOField<&BluerprintExhibitionFilter::age>("age"), SOField<&BluerprintExhibitionFilter::owners>("owners"),
          SOField<&BluerprintExhibitionFilter::name>("name"),
          SOField<&BluerprintExhibitionFilter::supersetBitmap>("supersetBitmap"),
          SOField<&BluerprintExhibitionFilter::ownedPartsBitmap>("ownedPartsBitmap"),
          SOField<&BluerprintExhibitionFilter::ignoredPartsBitmap>("ignoredPartsBitmap"),
          SOField<&BluerprintExhibitionFilter::containsDefAlternatives, TextsOnlyCodec>("containsDefAlternatives"),
          SOField<&BluerprintExhibitionFilter::containsDefsCount>("containsDefsCount"),
          SOField<&BluerprintExhibitionFilter::containsDefs, TextsOnlyCodec>("containsDefs"),
          SOField<&BluerprintExhibitionFilter::excludeDefs, TextsOnlyCodec>("excludeDefs"),
          SOField<&BluerprintExhibitionFilter::containsTags, TextsOnlyCodec>("containsTags"),
          SOField<&BluerprintExhibitionFilter::minPowerScore>("minPowerScore"),
          SOField<&BluerprintExhibitionFilter::maxPowerScore>("maxPowerScore"),
          SOField<&BluerprintExhibitionFilter::likedByUid>("likedByUid"),
          SOField<&BluerprintExhibitionFilter::likesCount>("likesCount"))

void HangarDecoration::WriteToDict(Dict& d) const {
  // Both fields go straight into the caller's Dict, each under its own key, and other keys in it
  // are left alone. The keys have to match those in ReadFromDict, because no shared table keeps
  // the two functions in step.
  SOCodec<SharedString>::ToDict(hangarDef, d, "hangarDef");
  SOCodec<DecorationDesign>::ToDict(design, d, "design");
}

void HangarDecoration::ReadFromDict(const Dict& d) {
  // Reads through the same codecs that wrote the fields, so a change of type or codec has to be
  // made on both sides.
  SOCodec<SharedString>::FromDict(hangarDef, d, "hangarDef");
  SOCodec<DecorationDesign>::FromDict(design, d, "design");
}

// The posting is what DD_Post and DD_Update carry, so a field added here changes both requests. In
// the exhibited design the keys "creationtime" and "likescount" are all lower case, while the
// blueprint records use "creationTime" and "likesCount"; the text is the key itself, so keep each
// spelling as it stands. The decoration filter has a sort codec of its own because its default is
// a separate constant from the blueprint filter's.
SO_FIELDS(DecorationDesignPosting, SOField<&DecorationDesignPosting::design>("design"),
          SOField<&DecorationDesignPosting::name>("name"), SOField<&DecorationDesignPosting::desc>("desc"),
          SOField<&DecorationDesignPosting::associatedCarDesign>("associatedCarDesign"),
          SOField<&DecorationDesignPosting::associatedHangarDef>("associatedHangarDef"))
SO_FIELDS(ExhibitedDecorationDesign, SOField<&ExhibitedDecorationDesign::id>("id"),
          SOField<&ExhibitedDecorationDesign::owner>("owner"),
          SOField<&ExhibitedDecorationDesign::creationtime>("creationtime"),
          SOField<&ExhibitedDecorationDesign::data>("data"),
          SOField<&ExhibitedDecorationDesign::likescount>("likescount"),
          SOField<&ExhibitedDecorationDesign::liked>("liked"))
SO_FIELDS(DecorationDesignFilter, SOField<&DecorationDesignFilter::sort, DDSortCodec>("sort"),
          SOField<&DecorationDesignFilter::id>("id"), SOField<&DecorationDesignFilter::age>("age"),
          SOField<&DecorationDesignFilter::owner>("owner"),
          SOField<&DecorationDesignFilter::ownerNickname>("ownerNickname"),
          SOField<&DecorationDesignFilter::likedBy>("likedBy"), SOField<&DecorationDesignFilter::name>("name"),
          SOField<&DecorationDesignFilter::minMass>("minMass"), SOField<&DecorationDesignFilter::maxMass>("maxMass"),
          SOField<&DecorationDesignFilter::hasSkillTestTrack>("hasSkillTestTrack"))
SO_FIELDS(DecorationDesignQueryResult, SOField<&DecorationDesignQueryResult::designs>("designs"),
          SOField<&DecorationDesignQueryResult::continueToken>("continueToken"))
