// The user blueprint cache as a level load uses it: the active slot, downloads through the installed
// source with the callers that asked meanwhile, and slots held in memory. The source is a fake whose
// downloads the test answers.
#include <gtest/gtest.h>

#include <vector>

#include "Game/Editor/Designs/CarDesignSystems.h"
#include "Game/Entity/AssetHolder.h"

namespace Game_Editor_Designs_UserBlueprintCache_test {
namespace {
// Downloads stay open until the test answers them, so a test decides what happens between a
// request and its result. `asked` keeps one entry for each download and is never trimmed, while
// `pending` loses its oldest promise with each answer.
struct FakeSource {
  // By default the record names no usable slot, so a test that needs a certain active slot sets
  // this before the cache first asks.
  BlueprintSlotRef active{USER_BLUEPRINTS_NUM, -1};
  std::vector<BlueprintSlotRef> asked;
  std::vector<ResultPromise> pending;

  static BlueprintSlotRef Active(void* user) { return static_cast<FakeSource*>(user)->active; }
  static ResultFuture Download(void* user, const BlueprintSlotRef& slot) {
    auto* self = static_cast<FakeSource*>(user);
    self->asked.push_back(slot);
    self->pending.emplace_back();
    return self->pending.back().GetFuture();
  }
  // Answers the oldest download with a blueprint of that name, or with a code.
  void Answer(const char* name) {
    // A download must be pending here, since `front()` on an empty vector is undefined. The
    // promise is completed before it is erased, because erasing destroys it.
    Dict blueprint;
    blueprint.SetString("name", name);
    DictValue v;
    v.SetDictCopy(blueprint);
    pending.front().SetResult(ErrorCode::OK, std::move(v));
    pending.erase(pending.begin());
  }
  void Fail(ErrorCode code) {
    pending.front().SetError(code);
    pending.erase(pending.begin());
  }
};

class BlueprintCache : public ::testing::Test {
 protected:
  // The source is a raw pointer to the fixture's member plus two static functions that cast it
  // back, so it is valid no longer than the fixture.
  void SetUp() override {
    UserBlueprintCache::Create();
    UserBlueprintCache::SetSource({&source, &FakeSource::Active, &FakeSource::Download});
  }
  // The cache goes first, then the source is cleared, so that no pointer to this fixture's
  // `source` stays installed for a later test.
  void TearDown() override {
    UserBlueprintCache::Destroy();
    UserBlueprintCache::SetSource({});
  }
  UserBlueprintCache& Cache() { return *UserBlueprintCache::Get(); }
  FakeSource source;
};

// A named slot is taken as it stands when its container and index are both valid. An unknown
// container, a negative index or an index past the container's end gives saved slot 0:
// {USER_BLUEPRINTS_MAIN, 3} becomes {USER_BLUEPRINTS_SAVED, 0}.
TEST_F(BlueprintCache, TheActiveSlotComesFromTheRecordAndFallsBackToTheFirstSavedSlot) {
  struct Case {
    BlueprintSlotRef named;
    BlueprintSlotRef active;
  } cases[] = {
      {{USER_BLUEPRINTS_SAVED, 4}, {USER_BLUEPRINTS_SAVED, 4}},
      {{USER_BLUEPRINTS_TEMP, 1}, {USER_BLUEPRINTS_TEMP, 1}},
      {{USER_BLUEPRINTS_NUM, -1}, {USER_BLUEPRINTS_SAVED, 0}},
      {{USER_BLUEPRINTS_SAVED, -1}, {USER_BLUEPRINTS_SAVED, 0}},
      {{USER_BLUEPRINTS_MAIN, 3}, {USER_BLUEPRINTS_SAVED, 0}},
  };
  for (const Case& c : cases) {
    // The cache remembers the first active slot it works out, so each case needs a new one;
    // otherwise the first answer would hold for all five.
    UserBlueprintCache::Destroy();
    UserBlueprintCache::Create();
    source.active = c.named;
    EXPECT_EQ(Cache().GetActiveSlotRef(), c.active) << c.named.containerType << " " << c.named.index;
  }
  // Once known, the record is not asked again.
  source.active = {USER_BLUEPRINTS_SAVED, 9};
  EXPECT_EQ(Cache().GetActiveSlotRef(), (BlueprintSlotRef{USER_BLUEPRINTS_SAVED, 0}));
}

TEST_F(BlueprintCache, ADownloadAnswersEveryCallerAndTheSlotStaysInMemory) {
  const BlueprintSlotRef slot{USER_BLUEPRINTS_SAVED, 2};
  ResultFuture first = Cache().LoadBlueprint(slot, false);
  ResultFuture second = Cache().LoadBlueprint(slot, false);
  EXPECT_EQ(source.asked.size(), 1u) << "the second caller waits for the same download";
  EXPECT_FALSE(Cache().IsDesignLoaded(slot));
  // One answer completes both futures although the source made a single promise: the cache itself
  // passes the result on to the caller that joined the download.
  source.Answer("Crab");
  ASSERT_TRUE(first.IsReady() && second.IsReady());
  for (ResultFuture* f : {&first, &second}) {
    ASSERT_EQ(f->Code(), ErrorCode::OK);
    EXPECT_STREQ(f->GetResult().value.AsDict()->GetString("name", ""), "Crab");
  }
  EXPECT_TRUE(Cache().IsDesignLoaded(slot));
  ResultFuture again = Cache().LoadBlueprint(slot, false);
  EXPECT_TRUE(again.IsReady()) << "from memory";
  EXPECT_EQ(source.asked.size(), 1u);
  // A forced reload asks again and keeps the old content meanwhile.
  ResultFuture forced = Cache().LoadBlueprint(slot, true);
  EXPECT_EQ(source.asked.size(), 2u);
  EXPECT_TRUE(Cache().IsDesignLoaded(slot));
  // The first promise was erased when it was answered, so the oldest pending one is now the forced
  // reload, and its content replaces the old blueprint.
  source.Answer("Crab II");
  EXPECT_STREQ(Cache().FindBlueprint(slot)->GetString("name", ""), "Crab II");
}

TEST_F(BlueprintCache, AKnownEmptySlotIsLoadedAndOtherFailuresFreeTheSlotForEveryCaller) {
  const BlueprintSlotRef empty{USER_BLUEPRINTS_SAVED, 5};
  ResultFuture e = Cache().LoadBlueprint(empty, false);
  // NO_CAR_DESIGN counts as an answer and not as a failure: the caller gets OK and the slot is
  // marked loaded.
  source.Fail(ErrorCode::NO_CAR_DESIGN);
  EXPECT_EQ(e.Code(), ErrorCode::OK);
  EXPECT_TRUE(Cache().IsDesignLoaded(empty));

  const BlueprintSlotRef broken{USER_BLUEPRINTS_EDITABLE, 0};
  ResultFuture a = Cache().LoadBlueprint(broken, false);
  ResultFuture b = Cache().LoadBlueprint(broken, false);
  source.Fail(ErrorCode::SO_NOT_FOUND);
  EXPECT_EQ(a.Code(), ErrorCode::SO_NOT_FOUND);
  EXPECT_EQ(b.Code(), ErrorCode::SO_NOT_FOUND);
  EXPECT_FALSE(Cache().IsDesignLoaded(broken));
  Cache().LoadBlueprint(broken, false);
  // The three are one for the empty slot, one shared by `a` and `b`, and one for the retry. A
  // failure that left the slot marked as loading would keep the count at two.
  EXPECT_EQ(source.asked.size(), 3u) << "a freed slot downloads again";
  source.Answer("Again");
}

TEST_F(BlueprintCache, BadReferencesTemporaryBlueprintsAndAMissingSourceAnswerAtOnce) {
  struct Case {
    BlueprintSlotRef slot;
    ErrorCode code;
  } cases[] = {
      {{USER_BLUEPRINTS_NUM, 0}, ErrorCode::WRONG_USER_BLUEPRINTS_CONTAINER_TYPE},
      {{7, 0}, ErrorCode::WRONG_USER_BLUEPRINTS_CONTAINER_TYPE},
      {{USER_BLUEPRINTS_MAIN, 3}, ErrorCode::WRONG_BLUEPRINT_IDX},
      {{USER_BLUEPRINTS_MAIN, -1}, ErrorCode::WRONG_BLUEPRINT_IDX},
      {{USER_BLUEPRINTS_TEMP, 4}, ErrorCode::OK},
  };
  // No case reaches the source. The container type is checked as well as the index, and a
  // temporary slot answers OK without a download.
  for (const Case& c : cases) {
    ResultFuture f = Cache().LoadBlueprint(c.slot, false);
    ASSERT_TRUE(f.IsReady());
    EXPECT_EQ(f.Code(), c.code) << c.slot.containerType << " " << c.slot.index;
  }
  EXPECT_TRUE(source.asked.empty());
  UserBlueprintCache::SetSource({});
  ResultFuture none = Cache().LoadBlueprint({USER_BLUEPRINTS_SAVED, 0}, false);
  // Without a source the request fails at once and the slot is not left waiting for an answer that
  // cannot come.
  EXPECT_EQ(none.Code(), ErrorCode::SO_NOT_FOUND);
  EXPECT_FALSE(Cache().IsDesignLoaded({USER_BLUEPRINTS_SAVED, 0}));
}

// The two callers end differently. The one that joined is cancelled by `Destroy` itself, while the
// one that started the download is checked after the source answers, and gets GENERIC even though
// that answer was OK.
TEST_F(BlueprintCache, ADownloadOutlivingItsCacheIsCancelled) {
  ResultFuture f = Cache().LoadBlueprint({USER_BLUEPRINTS_SAVED, 1}, false);
  ResultFuture waiter = Cache().LoadBlueprint({USER_BLUEPRINTS_SAVED, 1}, false);
  UserBlueprintCache::Destroy();
  EXPECT_EQ(waiter.Code(), ErrorCode::OPERATION_CANCELLED);
  source.Answer("Late");
  EXPECT_EQ(f.Code(), ErrorCode::GENERIC);
  // `TearDown` destroys a cache, so the test leaves a new one in place of the one it destroyed.
  UserBlueprintCache::Create();
}

TEST(CarDesignManagerHolders, PreservedAssetsClearAndPreloadHoldersAnswerForEverySlot) {
  CarDesignManager& designs = CarDesignManager::Create();
  designs.PreservedAssets().PushBack(SharedString("models/cars/cabin"));
  designs.SetPreservedHash(0x1234);
  // Clearing resets the hash along with the list, so an old hash cannot stand beside an empty
  // list.
  designs.ClearPreserved();
  EXPECT_TRUE(designs.PreservedAssets().Empty());
  EXPECT_EQ(designs.PreservedHash(), 0u);
  EXPECT_TRUE(designs.PreloadedDesignsReady(133)) << "nothing held, nothing to wait for";
  EXPECT_EQ(designs.PreloadHolder(31).Tag(), SharedString("PreloadPlayerCar"));
  CarDesignManager::Destroy();
}
}  // namespace
}  // namespace Game_Editor_Designs_UserBlueprintCache_test
