// The framework's start-up and shutdown order and the provider factory.
#include <gtest/gtest.h>

#include <cfenv>

#include "gfx/recordingprovider.h"

namespace vm::recording {
namespace {

using Tlog = std::vector<std::string>;

// The units are only callbacks; the providers come into being when GfxStartup runs them, in the
// order listed here.
TGfxProviderUnits threeproviders() {
  return TGfxProviderUnits{[] { return new TRecordingProvider(ProviderIdDirect3D11); },
                           [] { return new TRecordingProvider(ProviderIdOpenGL); },
                           [] { return new TRecordingProvider(ProviderIdDirect3D9); }};
}

std::string provider(std::uint32_t id) { return "Provider " + std::to_string(id); }

TEST(GfxStartup, MakesTheProcessObjectsInOrderAndFreesThemInReverse) {
  recorder().clear();
  Tlog steps;
  auto trace = [&](std::string_view s) { steps.emplace_back(s); };
  // Traps are normally off under glibc, so one is switched on first; otherwise the zero checked
  // after GfxStartup would prove nothing.
  feenableexcept(FE_DIVBYZERO);
  GfxStartup(threeproviders(), trace);
  EXPECT_EQ(fegetexcept(), 0);  // no floating-point exception traps from here on
  EXPECT_EQ(steps, (Tlog{"GfxFormatList", "EventProviders", "GfxTiming", "GfxFactory", "GfxTimer", "TDX11Provider",
                         "FpuExceptionMask", "TGLProvider", "TDX9Provider", "NativeGfxConnect"}));
  EXPECT_EQ(recorder().log,
            (Tlog{provider(ProviderIdDirect3D11), provider(ProviderIdOpenGL), provider(ProviderIdDirect3D9)}));
  GfxStartup(threeproviders(), trace);  // once only
  EXPECT_EQ(steps.size(), 10u);
  EXPECT_EQ(GfxFormatList().Count(), 0);
  EXPECT_EQ(EventProviders().ItemCount(), 13);

  // Registration order is the fallback order.
  ASSERT_EQ(GfxFactory().ProviderCount(), 3);
  GfxFactory().UseProvider(ProviderIdOpenGL);
  EXPECT_EQ(GfxFactory().Provider()->ProviderID(), ProviderIdOpenGL);
  // No provider has the id 0, so the selection falls back to the first one registered.
  GfxFactory().UseProvider(0);
  EXPECT_EQ(GfxFactory().Provider()->ProviderID(), ProviderIdDirect3D11);

  steps.clear();
  recorder().log.clear();
  GfxShutdown(trace);
  EXPECT_EQ(steps, (Tlog{"NativeGfxConnect", "GfxFactory", "EventProviders", "GfxFormatList"}));
  // Providers are freed newest first, the reverse of their registration.
  EXPECT_EQ(recorder().log, (Tlog{"~" + provider(ProviderIdDirect3D9), "~" + provider(ProviderIdOpenGL),
                                  "~" + provider(ProviderIdDirect3D11)}));
}

TEST(GfxFactory, SelectsAndCreatesThroughOneProvider) {
  recorder().clear();
  TGfxFactory& f = GfxFactory();
  EXPECT_FALSE(f.CreateDevice());  // nothing registered
  f.UseProvider(RecordingProviderId);
  EXPECT_EQ(f.Provider(), nullptr);
  EXPECT_FALSE(f.CreateCanvas());

  // A provider registers itself with the factory when constructed. That is why the count below is
  // 2 although Subscribe is called for only one of them, and that call changes nothing.
  auto* first = new TRecordingProvider(1);
  auto* second = new TRecordingProvider(RecordingProviderId);
  f.Subscribe(second);  // already registered: not twice
  EXPECT_EQ(f.ProviderCount(), 2);
  f.UseProvider(RecordingProviderId);
  EXPECT_EQ(f.Provider(), second);
  EXPECT_TRUE(f.CreateDevice());
  EXPECT_TRUE(f.CreateLockableTexture());
  EXPECT_TRUE(f.CreateRenderTargetTexture());
  EXPECT_TRUE(f.CreateCanvas());
  f.UseProvider(12345);
  EXPECT_EQ(f.Provider(), first);

  // The flag decides who owns the provider afterwards: with true the caller must delete it, with
  // false the factory does so at once.
  f.Unsubscribe(first, true);  // leaves without being freed
  EXPECT_EQ(f.ProviderCount(), 1);
  EXPECT_EQ(f.Provider(), first);  // the selection stays
  delete first;
  // Deleting the selected provider clears the selection, so the factory holds no dangling pointer
  // and CreateDevice returns nothing.
  EXPECT_EQ(f.Provider(), nullptr);  // but never outlives the provider
  EXPECT_FALSE(f.CreateDevice());
  f.Unsubscribe(second, false);  // freed by the factory
  EXPECT_EQ(f.ProviderCount(), 0);
  // Each provider was destroyed exactly once, by the test or by the factory.
  EXPECT_EQ(recorder().filtered({"~"}), (Tlog{"~" + provider(1), "~" + provider(RecordingProviderId)}));
  GfxShutdown();
}

}  // namespace
}  // namespace vm::recording
