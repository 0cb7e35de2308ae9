// Records of the blueprint exhibition and of the decoration exhibition: what the exhibition service
// lists, returns and filters by. Members are in the order of both forms.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SODesignStandIns.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOMessageTable.h"

struct BlueprintDescription {
  i64 id = 0;
  i64 ownerUid = 0;
  i64 creationTime = 0;
  i64 likeTime = 0;  // in listings of liked blueprints
  String name;
  i32 likesCount = 0;
  i32 downloadsCount = 0;
  CarDesign design;
  String bitmap;  // the parts bitmap, as the service computes it
  Vector<SharedString> tags;
  bool liked = false;  // by the requesting user
  i32 powerscore = 0;
  i32 bitmapPartsCount = 0;
  i32 ownedPartsCount = 0;
  f32 nameDistance = 0.0f;
  static const SOFieldTable& Fields();
};

// The position of a paged listing, passed back unchanged: {"value": [a, b, c]}, three 64-bit values
// without a count on the wire.
struct BlueprintsListContinueToken {
  i64 value[3] = {0, 0, 0};
  static const SOFieldTable& Fields();
};

struct BlueprintsList {
  Vector<BlueprintDescription> blueprints;
  BlueprintsListContinueToken continueToken;
  static const SOFieldTable& Fields();
};

struct BlueprintDownload {
  String name;
  CarDesign design;
  bool firstTime = false;  // the user's first download of it
  i32 downloadsCount = 0;
  i64 creationTime = 0;
  static const SOFieldTable& Fields();
};

struct BlueprintTagItem {
  i64 blueprintId = 0;
  SharedString tag;
  i64 votesCount = 0;
  bool isVotedByMe = false;
  static const SOFieldTable& Fields();
};

// Kept in the user profile under "exhibitionCounters".
struct ExhibitionUserCounters {
  i32 downloadsCount = 0;
  i32 downloadsCountLastWeek = 0;
  i32 likesCount = 0;
  i32 likesCountLastWeek = 0;
  static const SOFieldTable& Fields();
};

// Kept in the user profile under "brawlCounters".
struct BrawlExhibitionUserCounters {
  i64 likesCount = 0;
  i32 likesCountLastWeek = 0;
  static const SOFieldTable& Fields();
};

struct DefNameCount {
  SharedString def;  // an item definition name
  i32 count = 0;
  static const SOFieldTable& Fields();
};

// A criterion at its default does not restrict. The name is the one the schema registry knows.
struct BluerprintExhibitionFilter {
  static constexpr u8 kDefaultSort = 2;  // by age
  u8 blueprintType = 0;                  // Car 0, Leviathan 1, Helicopter 2
  u8 sort = kDefaultSort;
  i64 id = 0;   // when not 0 it overrides every other criterion
  i64 age = 0;  // ms; 0 = any
  Vector<i64> owners;
  String name;  // prefix
  String supersetBitmap;
  String ownedPartsBitmap;
  String ignoredPartsBitmap;
  Vector<SharedString> containsDefAlternatives;
  Vector<DefNameCount> containsDefsCount;
  Vector<SharedString> containsDefs;
  Vector<SharedString> excludeDefs;
  Vector<SharedString> containsTags;
  i32 minPowerScore = 0;
  i32 maxPowerScore = 0;
  i64 likedByUid = 0;
  i32 likesCount = 0;
  static const SOFieldTable& Fields();
};

// The saved decoration of one hangar (Dict form only: the bit form is never asked for).
struct HangarDecoration {
  SharedString hangarDef;
  DecorationDesign design;
  void WriteToDict(Dict& d) const;
  void ReadFromDict(const Dict& d);
};

struct DecorationDesignPosting {
  DecorationDesign design;
  String name;
  String desc;
  CarDesign associatedCarDesign;
  SharedString associatedHangarDef;
  static const SOFieldTable& Fields();
};
using DecorationDesignData = DecorationDesignPosting;

struct ExhibitedDecorationDesign {
  i64 id = 0;
  i64 owner = 0;
  i64 creationtime = 0;
  DecorationDesignPosting data;
  i32 likescount = 0;
  bool liked = false;
  static const SOFieldTable& Fields();
};

struct DecorationDesignFilter {
  static constexpr u8 kDefaultSort = 2;  // newest first
  u8 sort = kDefaultSort;
  i64 id = 0;
  i64 age = 0;
  i64 owner = 0;
  String ownerNickname;  // the service resolves it to owner
  i64 likedBy = 0;
  String name;
  i32 minMass = 0;
  i32 maxMass = 0;
  bool hasSkillTestTrack = false;
  static const SOFieldTable& Fields();
};

struct DecorationDesignQueryResult {
  Vector<ExhibitedDecorationDesign> designs;
  i64 continueToken = 0;
  static const SOFieldTable& Fields();
};
