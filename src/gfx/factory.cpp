// The provider factory and the framework's process start-up and shutdown,
// with the process-wide objects they make.
#include <algorithm>
#include <cfenv>

#include "gfx/gfx_local.h"

namespace vm {

// ---- the process-wide objects ----------------------------------------------------
namespace {

// Starts and stops the graphics framework and holds the process-wide objects it shares. The format
// list, factory and connector are made on first use; GfxStartup touches them in a fixed order,
// with the providers made after the factory and before the connector. A provider registers itself
// on construction, and UseProvider selects the one the factory's create calls go to. GfxShutdown
// takes the connector down first, then the providers from newest to oldest, then the factory,
// events and format list.
struct Tglobals {
  std::unique_ptr<TGfxFormatList> formatlist;
  std::unique_ptr<TGfxFactory> factory;
  std::unique_ptr<TNativeGfxConnect> connector;
  std::vector<TGfxProvider*> startedproviders;  // made by the start-up, in order
  bool started = false;
};
Tglobals globals;

}  // namespace

TGfxFormatList& GfxFormatList() {
  if (!globals.formatlist) globals.formatlist = std::make_unique<TGfxFormatList>();
  return *globals.formatlist;
}

TGfxFactory& GfxFactory() {
  if (!globals.factory) globals.factory = std::make_unique<TGfxFactory>();
  return *globals.factory;
}

TNativeGfxConnect& NativeGfxConnect() {
  if (!globals.connector) globals.connector = std::make_unique<TNativeGfxConnect>();
  return *globals.connector;
}

// ---- TGfxProvider ------------------------------------------------------------------
TGfxProvider::TGfxProvider(std::uint32_t AProviderID) : FProviderID(AProviderID) { GfxFactory().Subscribe(this); }

TGfxProvider::~TGfxProvider() {
  // Looks at the global directly, because GfxFactory() would make a new factory during shutdown.
  if (!globals.factory) return;
  // NoFree is true because this object is already being destroyed; the call only takes it off the
  // list.
  globals.factory->Unsubscribe(this, true);
  if (globals.factory->FProvider == this) globals.factory->FProvider = nullptr;
}

// ---- TGfxFactory ---------------------------------------------------------------------
TGfxFactory::~TGfxFactory() {
  // Each provider leaves the list from its own destructor.
  while (!FProviders.empty()) Unsubscribe(FProviders.front(), false);
}

void TGfxFactory::Subscribe(TGfxProvider* AProvider) {
  if (AProvider != nullptr && std::find(FProviders.begin(), FProviders.end(), AProvider) == FProviders.end())
    FProviders.push_back(AProvider);
}

void TGfxFactory::Unsubscribe(TGfxProvider* AProvider, bool NoFree) {
  const auto it = std::find(FProviders.begin(), FProviders.end(), AProvider);
  if (it == FProviders.end()) return;
  // Erased before the delete, so the call that the provider's destructor may make in turn finds
  // nothing and returns.
  FProviders.erase(it);
  if (!NoFree) delete AProvider;
}

// Falls back to the provider registered first when no ID matches; the choice is null only when the
// list is empty.
void TGfxFactory::UseProvider(std::uint32_t ProviderID) {
  FProvider = nullptr;
  for (TGfxProvider* p : FProviders) {
    if (p->ProviderID() == ProviderID) {
      FProvider = p;
      return;
    }
  }
  if (!FProviders.empty()) FProvider = FProviders.front();
}

TGfxProvider* TGfxFactory::Providers(int Index) const {
  return (Index >= 0 && Index < ProviderCount()) ? FProviders[static_cast<std::size_t>(Index)] : nullptr;
}

// Returns null until a provider is chosen. Registering one does not choose it, so UseProvider has
// to run first.
std::unique_ptr<TGfxDevice> TGfxFactory::CreateDevice() {
  return FProvider != nullptr ? FProvider->CreateDevice() : nullptr;
}
std::unique_ptr<TGfxCanvas> TGfxFactory::CreateCanvas() {
  return FProvider != nullptr ? FProvider->CreateCanvas() : nullptr;
}
std::unique_ptr<TGfxLockableTexture> TGfxFactory::CreateLockableTexture() {
  return FProvider != nullptr ? FProvider->CreateLockableTexture() : nullptr;
}
std::unique_ptr<TGfxRenderTargetTexture> TGfxFactory::CreateRenderTargetTexture() {
  return FProvider != nullptr ? FProvider->CreateRenderTargetTexture() : nullptr;
}

// ---- start-up and shutdown ---------------------------------------------------------------
// The catalogues, archive keys, aliases and picture loaders take their
// places between the clock and the factory.
void GfxStartup(const TGfxProviderUnits& Units, const std::function<void(std::string_view)>& Trace) {
  if (globals.started) return;  // once per process, until the shutdown
  globals.started = true;
  auto step = [&](std::string_view name) {
    if (Trace) Trace(name);
  };
  step("GfxFormatList");
  GfxFormatList();
  step("EventProviders");
  makeglobalevents();
  step("GfxTiming");
  GfxTiming();
  step("GfxFactory");
  GfxFactory();
  step("GfxTimer");
  GfxTimer();
  auto provider = [&](std::string_view name, const std::function<TGfxProvider*()>& make) {
    // A unit that was not supplied is skipped without a trace line.
    if (!make) return;
    step(name);
    if (TGfxProvider* p = make()) globals.startedproviders.push_back(p);
  };
  // The order of these calls is the order of registration, and so decides which provider
  // UseProvider falls back to.
  provider("TDX11Provider", Units.Direct3D11);
  // Platform code may raise floating-point conditions; none of them traps.
  step("FpuExceptionMask");
  // The floating-point environment belongs to a thread, so this covers the thread that runs the
  // start-up and threads it creates later.
  fedisableexcept(FE_ALL_EXCEPT);
  fesetround(FE_TONEAREST);
  provider("TGLProvider", Units.OpenGL);
  provider("TDX9Provider", Units.Direct3D9);
  step("NativeGfxConnect");
  NativeGfxConnect();
}

void GfxShutdown(const std::function<void(std::string_view)>& Trace) {
  globals.started = false;
  auto step = [&](std::string_view name) {
    if (Trace) Trace(name);
  };
  step("NativeGfxConnect");
  globals.connector.reset();
  // Each provider is freed by its own unit and leaves the factory on the way.
  while (!globals.startedproviders.empty()) {
    TGfxProvider* p = globals.startedproviders.back();
    globals.startedproviders.pop_back();
    bool registered = false;
    // The pointer is only compared, not followed: a provider that was deleted earlier has left the
    // factory's list and is not deleted again.
    for (int i = 0; globals.factory && i < globals.factory->ProviderCount(); ++i)
      registered = registered || globals.factory->Providers(i) == p;
    if (registered) delete p;
  }
  step("GfxFactory");
  globals.factory.reset();
  step("EventProviders");
  // Comes after the connector and the factory. An EventProviders() call later than this would
  // build a new, empty registry.
  freeglobalevents();
  step("GfxFormatList");
  globals.formatlist.reset();
}

}  // namespace vm
