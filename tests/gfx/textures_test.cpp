#include <gtest/gtest.h>

#include "gfx/recordingprovider.h"

namespace vm::recording {
namespace {

using Tlog = std::vector<std::string>;

class TexturesTest : public RecordingFramework {};

TEST_F(TexturesTest, AddMakesConsecutiveTargetsAndReturnsTheFirst) {
  TGfxRenderTargets targets;
  EXPECT_EQ(targets.Add(0, 64, 64, apf_A8R8G8B8, false, false, 0), -1);
  EXPECT_EQ(targets.Add(3, 64, 32, apf_A8R8G8B8, true, true, 0), 0);
  EXPECT_EQ(targets.Add(2, 16, 16, apf_A8R8G8B8, false, false, 0), 3);
  EXPECT_EQ(targets.Count(), 5);
  for (int i = 0; i < targets.Count(); ++i) EXPECT_TRUE(targets.Texture(i)->Active());
  EXPECT_EQ(targets.Texture(5), nullptr);
  // Set up before it is made: size, depth and mipmaps reach the creation.
  EXPECT_EQ(recorder().filtered({"CreateTarget"}).front(), "CreateTarget 64x32 depth mip");
  EXPECT_EQ(targets.IndexOf(targets.Texture(4)), 4);
  targets.Remove(1);
  EXPECT_EQ(targets.Count(), 4);
}

TEST_F(TexturesTest, AFailedTargetEndsTheCall) {
  TGfxRenderTargets targets;
  recorder().faults.failtextureat = 1;  // the second one
  EXPECT_EQ(targets.Add(3, 8, 8, apf_A8R8G8B8, false, false, 0), 0);
  EXPECT_EQ(targets.Count(), 1);
  recorder().faults.failtextureat = 1 + 1;  // the first one of the next call
  EXPECT_EQ(targets.Add(2, 8, 8, apf_A8R8G8B8, false, false, 0), -1);
  EXPECT_EQ(targets.Count(), 1);
  GfxFactory().UseProvider(0);
  GfxFactory().Unsubscribe(GfxFactory().Provider(), false);
  GfxFactory().UseProvider(0);  // nothing registered: the factory gives none
  EXPECT_EQ(targets.Insert(), -1);
}

TEST_F(TexturesTest, TargetsFollowTheDeviceEvents) {
  TGfxRenderTargets targets;
  ASSERT_EQ(targets.Add(2, 8, 8, apf_A8R8G8B8, false, false, 0), 0);
  recorder().log.clear();
  DeviceLostEvents().Notify(nullptr, nullptr);
  bool ok = true;
  DeviceResetEvents().Notify(nullptr, &ok);
  EXPECT_EQ(recorder().log, (Tlog{"TargetLost", "TargetLost", "TargetReset", "TargetReset"}));
  DeviceDestroyEvents().Notify(nullptr, nullptr);
  EXPECT_EQ(targets.Count(), 0);
  {
    TGfxRenderTargets gone;  // a list that goes unsubscribes its class
  }
  ASSERT_EQ(targets.Add(1, 8, 8, apf_A8R8G8B8, false, false, 0), 0);
  DeviceDestroyEvents().Notify(nullptr, nullptr);
  EXPECT_EQ(targets.Count(), 1);  // every list of the class left with it
}

TEST_F(TexturesTest, SettersWaitUntilTheTextureIsInactive) {
  auto t = GfxFactory().CreateRenderTargetTexture();
  t->SetFormat(apf_R5G6B5);
  ASSERT_TRUE(t->Initialize());
  EXPECT_FALSE(t->Initialize());
  t->SetFormat(apf_A8);
  t->SetMipMapping(true);
  t->SetDepthStencil(true);
  t->SetMultisamples(4);
  EXPECT_EQ(t->Format(), apf_R5G6B5);
  EXPECT_FALSE(t->MipMapping());
  EXPECT_FALSE(t->DepthStencil());
  EXPECT_EQ(t->Multisamples(), 0);
  t->SetWidth(100);  // the size always changes, rebuilding an active texture
  EXPECT_EQ(t->Width(), 100);
  EXPECT_EQ(recorder().filtered({"ResizeTarget"}), (Tlog{"ResizeTarget 100x256"}));
  t->Finalize();
  t->SetFormat(apf_A8);
  EXPECT_EQ(t->Format(), apf_A8);
}

TEST_F(TexturesTest, CoordinatesConvertByTheTextureSize) {
  auto t = GfxFactory().CreateLockableTexture();
  t->SetWidth(200);
  t->SetHeight(100);
  const TPoint2 l = t->PixelToLogical(TPoint2px(50, 25));
  EXPECT_FLOAT_EQ(l.x, 0.25f);
  EXPECT_FLOAT_EQ(l.y, 0.25f);
  EXPECT_EQ(t->LogicalToPixel(TPoint2{0.0625f, 0.5f}), TPoint2px(12, 50));  // 12.5 rounds to even
  t->SetWidth(0);
  EXPECT_FLOAT_EQ(t->PixelToLogical(TPoint2{5, 5}).x, 0);
}

TEST_F(TexturesTest, PixelsGoThroughOneRowLocks) {
  auto t = GfxFactory().CreateLockableTexture();
  auto& rec = static_cast<TRecordingLockableTexture&>(*t);
  t->SetWidth(4);
  t->SetHeight(3);
  EXPECT_EQ(t->GetPixel(1, 1), 0u);  // not active: the lock gives nothing
  ASSERT_TRUE(t->Initialize());
  EXPECT_EQ(t->BytesPerPixel(), 4);
  t->SetPixel(3, 2, 0x80112233);
  EXPECT_EQ(t->GetPixel(3, 2), 0x80112233u);
  EXPECT_EQ(rec.surface.GetPixel(3, 2), 0x80112233u);
  const int locks = rec.locks;
  EXPECT_EQ(t->GetPixel(-1, 0), 0u);
  EXPECT_EQ(t->GetPixel(4, 0), 0u);
  t->SetPixel(0, 3, 1);
  EXPECT_EQ(rec.locks, locks);  // outside: no lock at all

  // Resizing an active texture brings its CPU copy along first.
  t->SetWidth(8);
  t->SetPixel(7, 2, 0xFF00FF00);
  EXPECT_EQ(t->GetPixel(7, 2), 0xFF00FF00u);
  EXPECT_EQ(rec.surface.Width(), 8);
}

}  // namespace
}  // namespace vm::recording
