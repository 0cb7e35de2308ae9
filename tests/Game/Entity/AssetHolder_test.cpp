// Asset holders keep one reference per asset received, answer readiness for the kinds they hold and
// give everything back; the level asset set keeps each {model, tag} once with its release mark.
#include "Game/Entity/AssetHolder.h"

#include <gtest/gtest.h>

#include "../../Engine/Entity/EntitySceneSupport.h"
#include "../../Engine/Renderer/FakeParticles.h"
#include "../../Engine/Renderer/FakeTextures.h"
#include "Core/Containers/NameTable.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace Game_Entity_AssetHolder_test {
namespace {
// Equal texts intern to the same number, so a name can be written again later to look up the same
// asset.
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

struct Managers {
  entitytest::FakeModelManager models;
  particletest::FakeParticles effects;
  texturetest::FakeTextures textures;
  // These references are initialized from the fakes above, so the managers must stay declared
  // before them.
  RenderModel& car = models.Add("models/holder/car", 0, 2);
  RenderModel& tree = models.Add("models/holder/tree", 0, 0);
  ParticleEffect& smoke = effects.Add("effects/holder/smoke", false);
};
}  // namespace

TEST(AssetHolder, HoldsAReferencePerRequestAndIsReadyForTheKindsItHolds) {
  Managers m;
  PreservedAssetSet set;
  set.AddModelSkin(Name("models/holder/car"), Name("skin1"));
  set.AddModel(Name("models/holder/tree"));
  set.AddEffect(Name("effects/holder/smoke"));
  set.AddEffect(Name("effects/holder/unknown"));
  set.AddTexture(Name("textures/holder/paint"), 31);
  // The fake knows any name that is not listed here, so the unknown texture has to be registered
  // before it is added.
  m.textures.missing.insert(Name("textures/holder/unknown"));
  set.AddTexture(Name("textures/holder/unknown"), 31);
  m.car.state = RENDER_MODEL_LOADING;
  {
    AssetHolder holder("HolderTest");
    EXPECT_TRUE(holder.IsEmpty());
    EXPECT_TRUE(holder.IsReady(133)) << "nothing to wait for";
    holder.Add(set, 2, 2, 0);
    // Added a second time on purpose: every asset that loads is then held twice, and the counts
    // below are 2 for one smoke effect and one paint texture.
    holder.Add(set, 2, 2, 0);
    EXPECT_EQ(holder.Tag(), SharedString("HolderTest"));
    EXPECT_EQ(m.models.refs[&m.car], 2) << "a set added twice is held twice";
    EXPECT_EQ(m.effects.refs[&m.smoke], 2);
    EXPECT_EQ(holder.Effects().Size(), 2u) << "an effect that cannot load is not held";
    EXPECT_EQ(holder.Textures().Size(), 2u) << "nor a texture the manager does not know";
    RenderTexture& paint = m.textures[Name("textures/holder/paint")];
    EXPECT_EQ(paint.refs, 2);
    EXPECT_EQ(m.models.lastSkin, Name("skin1"));
    EXPECT_TRUE(m.models.lastSkinByName);

    enum Paint { kLoading, kLoaded, kFailed };
    // The flags choose which kinds are waited for. With 0x01 only the car matters: the second row
    // is ready although the smoke and the paint are not. With 0x85 the smoke alone, then the paint
    // alone, is enough to hold it back.
    const struct {
      RenderModelState car;
      bool smoke;
      Paint paint;
      u32 flags;
      bool ready;
    } table[] = {
        {RENDER_MODEL_LOADING, true, kLoaded, 0x01, false},
        {RENDER_MODEL_FAILED, false, kLoading, 0x01, true},  // a failed model has ended its load
        {RENDER_MODEL_LOADED, false, kLoaded, 0x85, false},
        {RENDER_MODEL_LOADED, true, kLoading, 0x85, false},
        {RENDER_MODEL_LOADED, true, kLoaded, 0x85, true},
        {RENDER_MODEL_LOADED, true, kFailed, 0x85, true},     // one that never loads does not hold the rest
        {RENDER_MODEL_LOADING, false, kLoading, 0x08, true},  // surfaces are not held here
    };
    // The states change under a holder that is already filled, so IsReady must look at the assets
    // afresh on each call.
    for (const auto& t : table) {
      m.car.state = t.car;
      m.smoke.loaded = t.smoke;
      paint.loaded = t.paint == kLoaded;
      paint.failed = t.paint == kFailed;
      EXPECT_EQ(holder.IsReady(t.flags), t.ready)
          << "car " << t.car << " smoke " << t.smoke << " paint " << t.paint << " flags " << t.flags;
    }
    // One Clear gives back both references of each asset.
    holder.Clear();
    EXPECT_TRUE(holder.IsEmpty());
    EXPECT_EQ(paint.refs, 0);
    EXPECT_EQ(m.models.refs[&m.car], 0);
    EXPECT_EQ(m.effects.refs[&m.smoke], 0);
    // Filled again so that the destructor, at the end of this scope, has something to give back.
    holder.Add(set, 2, 2, 0);
  }
  EXPECT_EQ(m.models.refs[&m.tree], 0) << "the destructor gives back what it held";
  EXPECT_EQ(m.effects.refs[&m.smoke], 0);
}

// An unknown model is held as the fallback model, with an error naming it.
TEST(AssetHolder, AModelThatCannotLoadIsHeldAsTheFallback) {
  Managers m;
  PreservedAssetSet set;
  set.AddModel(Name("models/holder/missing"));
  // Declared after the managers, so it is destroyed first and can still return its reference to
  // them.
  AssetHolder holder("HolderTest");
  holder.Add(set, 2, 2, 0);
  ASSERT_EQ(holder.Models().Size(), 1u);
  EXPECT_EQ(holder.Models()[0], m.models.fallback);
  EXPECT_EQ(m.models.refs[m.models.fallback], 1);
}

// Models are told apart by model and tag, textures by name alone, and shared assets by the object
// itself.
TEST(LevelAssetSet, KeepsEachModelAndTagOnceWithItsMarkAndForgetsTheKeyWhenEmptied) {
  Managers m;
  struct Sky final : SharedAsset {
    bool IsLoaded() const override { return true; }
  };
  auto sky = std::make_shared<Sky>();
  // The texture checks below read this fake, not the one inside Managers.
  texturetest::FakeTextures textures;
  textures.missing.insert(Name("textures/holder/missing"));
  LevelAssetSet set("PreservedLevel");
  set.AddTexture(Name("textures/holder/sky"), 7);
  // The same name with another tag adds nothing, and the first tag, 7, stays.
  set.AddTexture(Name("textures/holder/sky"), 8);
  set.AddTexture(Name("textures/holder/missing"), 7);
  // A name of 0 stands for no texture and is ignored.
  set.AddTexture(0, 7);
  ASSERT_EQ(set.Textures().Size(), 1u);
  EXPECT_EQ(set.Textures()[0].tag, 7u);
  RenderTexture& skyMap = textures[Name("textures/holder/sky")];
  EXPECT_EQ(skyMap.refs, 1) << "one reference however often it is added";
  set.Add(&m.car, 0);
  set.Add(&m.car, 0);
  // A new tag makes a new entry with its own reference: tag 0 twice and tag 1 once give two
  // entries and two references. The null model adds none.
  set.Add(&m.car, 1);
  set.Add(nullptr, 0);
  set.AddShared(sky);
  set.AddShared(sky);
  EXPECT_EQ(set.Entries().Size(), 2u);
  EXPECT_EQ(set.Shared().Size(), 1u);
  EXPECT_EQ(m.models.refs[&m.car], 2);
  set.SetKey(0);
  EXPECT_TRUE(set.HasKey()) << "0 is a key like any other";
  // One call marks all three kinds: models, textures and shared assets.
  set.SetReleasable(false);
  EXPECT_FALSE(sky->Releasable());
  EXPECT_FALSE(set.Textures()[0].releasable);
  for (const LevelAssetSet::Entry& e : set.Entries()) EXPECT_FALSE(e.releasable);
  set.SetReleasable(true);
  EXPECT_TRUE(sky->Releasable());
  // Clear returns the references and also forgets the key, so an emptied set no longer claims to
  // belong to a level.
  set.Clear();
  EXPECT_TRUE(set.Empty());
  EXPECT_FALSE(set.HasKey());
  EXPECT_EQ(m.models.refs[&m.car], 0);
  EXPECT_EQ(skyMap.refs, 0);
}
}  // namespace Game_Entity_AssetHolder_test
