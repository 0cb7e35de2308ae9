// What a level stop asks of the renderer side: the flush of deferred releases, the frame resources,
// the atlas storage's and the trees' unreferenced records, and the particle libraries' unused effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Renderer/BillboardDepthRegistry.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/RenderPools.h"
#include "Engine/Renderer/Renderer.h"
#include "Engine/Renderer/StreamingAtlasStorage.h"
#include "FakeParticles.h"
#include "Rend/RenderDevice.h"

namespace Engine_Renderer_LevelReleases_test {
namespace {
// The release callbacks are captureless lambdas that get a bare pointer, so what they did is
// recorded in a static. The test empties it at the end to start clean when it is repeated.
std::vector<std::string> s_released;

TEST(RendererFlush, DeferredReleasesRunOnceInOrderOnTheRenderingThreadAndTheGpuIsWaitedFor) {
  Renderer* r = Renderer::Create();
  RenderingThread::ResetCounts();
  // The queue gets the addresses of these strings, so they have to live until the flush reads
  // them.
  static std::string names[2] = {"first", "second"};
  for (std::string& n : names)
    r->DeferRelease([](void* o) { s_released.push_back(*static_cast<std::string*>(o)); }, &n);
  EXPECT_EQ(r->PendingReleases(), 2u);
  EXPECT_TRUE(s_released.empty()) << "nothing before the flush";
  // A paused rendering thread does not hold up a synchronous flush (the caller is the rendering thread).
  RenderingThread::Pause();
  r->FlushPendingWork();
  RenderingThread::Resume();
  EXPECT_EQ(s_released, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(r->PendingReleases(), 0u);
  // The GPU is waited for once per flush, not once per release, and both releases go out in a
  // single task.
  EXPECT_EQ(r->IdleWaits(), 1u);
  EXPECT_EQ(RenderingThread::TasksRun(), 1u);
  r->FlushPendingWork();
  EXPECT_EQ(s_released.size(), 2u) << "each release runs once";
  s_released.clear();
  Renderer::Destroy();
}

TEST(RendererFlush, FrameResourcesGoButAFrameBeingRecordedKeepsItsCommands) {
  Renderer* r = Renderer::Create();
  RenderFrame* frame = r->BeginFrame(1);
  frame->Graph().AddPass(StringView("scene"), RG_PASS_CUSTOM);
  r->ExecuteFrame(r->EndFrame(), 1);
  ASSERT_EQ(r->LastExecutedGraph().PassCount(), 1u);
  frame = r->BeginFrame(2);
  frame->GetThreadCommandList().Append([](RenderGraph&, const void*) {}, 0);
  // Called while frame 2 is open: the graph kept from frame 1 is emptied, but the command just
  // appended has to remain.
  r->ReleaseFrameResources();
  EXPECT_EQ(r->LastExecutedGraph().PassCount(), 0u);
  EXPECT_EQ(frame->GetThreadCommandList().Count(), 1u) << "the frame being recorded is left alone";
  r->EndFrame();
  // Once EndFrame has closed the recording, the same call drops the commands as well. The frame
  // object is still read afterwards, so what goes is its contents.
  r->ReleaseFrameResources();
  EXPECT_EQ(frame->GetThreadCommandList().Count(), 0u);
  EXPECT_EQ(r->FrameResourceReleases(), 2u);
  Renderer::Destroy();
}

TEST(AtlasStorage, RecordsArePerNormalisedPathAndGoOnlyOnceUnreferenced) {
  StreamingAtlasedAssetStorage storage;
  // The pool is shared by the whole process, so the test compares with the count at its start and
  // not with 0.
  const u64 before = RenderPools::StreamingAtlasedAssets().LiveCount();
  StreamingAtlasedAsset* a = storage.Acquire(StringView("ui\\icons\\gun.dds"));
  StreamingAtlasedAsset* b = storage.Acquire(StringView("ui/icons/gun.png"));
  StreamingAtlasedAsset* c = storage.Acquire(StringView("ui/icons/shield.dds"));
  EXPECT_EQ(a, b) << "slashes and the extension do not make another record";
  EXPECT_EQ(a->nameId, NameTable::Intern(StringView("ui/icons/gun")));
  EXPECT_EQ(storage.RecordCount(), 2u);
  // The gun was acquired twice under two spellings and is released once, leaving 1; the shield
  // drops from 1 to 0, which gives ReleaseUnreferenced one record to drop.
  storage.Release(a);
  storage.Release(c);
  storage.ReleaseUnreferenced();
  EXPECT_EQ(storage.RecordCount(), 1u) << "the gun is still held once";
  // This lookup without an extension takes another reference, back to 2, which is why two releases
  // follow.
  EXPECT_EQ(storage.Acquire(StringView("ui/icons/gun")), a);
  storage.Release(a);
  storage.Release(a);
  storage.ReleaseUnreferenced();
  EXPECT_EQ(storage.RecordCount(), 0u);
  EXPECT_EQ(RenderPools::StreamingAtlasedAssets().LiveCount(), before) << "records went back to their pool";
}

TEST(BillboardDepth, UnusedRecordsGoAndARunningBakeStaysUnlessForced) {
  BillboardDepthRegistry registry;
  const u32 pine = NameTable::Intern(StringView("models/trees/pine"));
  const u32 oak = NameTable::Intern(StringView("models/trees/oak"));
  BillboardDepthTexture* p = registry.Acquire(pine);
  EXPECT_EQ(registry.Acquire(pine), p) << "one record per model";
  BillboardDepthTexture* o = registry.Acquire(oak);
  o->bakeState = BillboardDepthRegistry::BAKE_RUNNING;
  registry.Release(p);
  registry.Release(o);
  registry.ReleaseUnused(false);
  EXPECT_EQ(registry.RecordCount(), 2u) << "the pine is held, the oak still bakes";
  // Forcing overrides the running bake but not a reference: the oak at 0 goes, while the pine,
  // acquired twice and released once, stays.
  registry.ReleaseUnused(true);
  EXPECT_EQ(registry.RecordCount(), 1u);
  registry.Release(p);
  registry.ReleaseUnused(false);
  EXPECT_EQ(registry.RecordCount(), 0u);
}

TEST(ParticleLibraries, ALevelStopUnloadsEveryLibraryThatDoesNotKeepBothKinds) {
  // Overrides UnloadUnused to count its calls, so one pass over the list shows up as 1. The
  // library called unlisted shows that constructing one does not register it.
  struct Library final : particletest::FakeParticles {
    Library(bool ui, bool world) : FakeParticles(ui, world) {}
    int unloads = 0;
    void UnloadUnused() override { ++unloads; }
  } none(false, false), ui(true, false), world(false, true), both(true, true), unlisted(false, false);
  for (Library* l : {&none, &ui, &world, &both}) ParticleLibraryList::Add(l);
  ParticleLibraryList::UnloadUnusedOfLevel();
  EXPECT_EQ(none.unloads, 1);
  EXPECT_EQ(ui.unloads, 1);
  EXPECT_EQ(world.unloads, 1);
  EXPECT_EQ(both.unloads, 0) << "keeps everything for the whole run";
  EXPECT_EQ(unlisted.unloads, 0);
  // The libraries live on this test's stack and the list works with their addresses, so they must
  // be taken out before the test returns.
  for (Library* l : {&none, &ui, &world, &both}) ParticleLibraryList::Remove(l);
  ParticleLibraryList::UnloadUnusedOfLevel();
  EXPECT_EQ(none.unloads, 1) << "a removed library is not visited";
}
}  // namespace
}  // namespace Engine_Renderer_LevelReleases_test
