// Event providers: ordered callback lists, the registry that owns them and
// imposes an execution order of classes, and the thirteen global providers.
#include <algorithm>

#include "gfx/gfx_local.h"
#include "core/convert.h"

namespace vm {

namespace {

// Keeps callback subscriptions in ordered lists and delivers notifications through them.
// Subscribing, or changing a class's place, only marks lists dirty; the next Notify first has the
// registry turn its class order into priorities, then sorts its own records. Callbacks run in that
// order until one reports the event as handled. The global providers share one registry that is
// made on first use and can be freed and made again.
int nexteventid = 0;  // one counter for every subscription of the process

// Lower values run first. Priority2 is -1 until an execution order names the class and counts from
// 1 after that, so within one Priority1 the classes never named come before the named ones.
// EventId settles the remaining ties, so std::sort, which is not stable, still keeps subscription
// order.
bool recordbefore(const TEventRecord& a, const TEventRecord& b) {
  if (a.Priority1 != b.Priority1) return a.Priority1 < b.Priority1;
  if (a.Priority2 != b.Priority2) return a.Priority2 < b.Priority2;
  const int c = compareic(a.ClassName, b.ClassName);
  if (c != 0) return c < 0;
  return a.EventId < b.EventId;
}

}  // namespace

// ---- TEventProvider -----------------------------------------------------------
TEventProvider::TEventProvider(TEventProviders* AOwner) : FOwner(AOwner) {
  if (FOwner != nullptr) FOwner->Data.push_back(this);
}

TEventProvider::~TEventProvider() {
  Data.clear();
  // Remove and Clear null FOwner beforehand, because they have already taken the entry out
  // themselves.
  if (FOwner != nullptr) std::erase(FOwner->Data, this);
}

// Returns the id that Unsubscribe needs. Marking the owner dirty too makes the next Notify give
// the new record its class's Priority2, which starts here as -1.
int TEventProvider::Subscribe(std::string_view AClassName, TEventCallbackType Callback, int Priority) {
  TEventRecord r;
  r.EventId = nexteventid++;
  r.Callback = std::move(Callback);
  r.ClassName = std::string(AClassName);
  r.Priority1 = Priority;
  r.Priority2 = -1;
  Data.push_back(std::move(r));
  MarkEventListDirty();
  return Data.back().EventId;
}

void TEventProvider::Unsubscribe(int EventId) {
  // Removing records leaves the rest in order, so nothing is marked dirty.
  std::erase_if(Data, [EventId](const TEventRecord& r) { return r.EventId == EventId; });
}

void TEventProvider::UnsubscribeClass(std::string_view AClassName) {
  std::erase_if(Data, [AClassName](const TEventRecord& r) { return sameic(r.ClassName, AClassName); });
}

bool TEventProvider::SetClassPriority(std::string_view AClassName, int Priority) {
  bool found = false;
  for (TEventRecord& r : Data) {
    if (!sameic(r.ClassName, AClassName)) continue;
    r.Priority2 = Priority;
    found = true;
  }
  MarkEventListDirty();
  return found;
}

void TEventProvider::MarkEventListDirty() {
  EventListDirty = true;
  if (FOwner != nullptr) FOwner->EventListsDirty = true;
}

void TEventProvider::Sort() {
  if (Data.size() >= 2) std::sort(Data.begin(), Data.end(), recordbefore);
  EventListDirty = false;
}

bool TEventProvider::Notify(void* Sender, void* Param) {
  // This must come before the sort: applying the order goes through SetClassPriority, which marks
  // this list dirty again.
  if (FOwner != nullptr && FOwner->EventListsDirty) FOwner->ApplyExecOrder();
  if (EventListDirty) Sort();

  // Callbacks may subscribe and unsubscribe on this very provider: walk a
  // snapshot of the ids in order, look each one up again, and call a copy
  // of its callback, so that a record removed meanwhile is skipped and one
  // that removes itself is not destroyed while it runs.
  std::vector<int> order;
  order.reserve(Data.size());
  for (const TEventRecord& r : Data) order.push_back(r.EventId);

  bool handled = false;
  for (int id : order) {
    // A subscription added by a callback is not in the snapshot, so it is first called at the next
    // notification.
    const auto it = std::find_if(Data.begin(), Data.end(), [id](const TEventRecord& r) { return r.EventId == id; });
    if (it == Data.end()) continue;
    // The validator is asked before each callback and can refuse it; the walk then goes on with
    // the next record.
    if (EventValidator) {
      bool allowed = true;
      EventValidator(*this, Sender, Param, it->ClassName, allowed);
      if (!allowed) continue;
    }
    const TEventCallbackType callback = it->Callback;
    if (callback) callback(Sender, Param, handled);
    if (handled) break;
  }
  return handled;
}

// ---- TEventProviders ----------------------------------------------------------------
TEventProviders::~TEventProviders() {
  // Clear returns at once while the semaphore is set, which would leave the providers undeleted.
  ListSemaphore = false;
  Clear();
}

// The provider's constructor appends itself to Data, so nothing is pushed here. Returns null while
// another change of the list is under way.
TEventProvider* TEventProviders::Add() {
  if (ListSemaphore) return nullptr;
  ListSemaphore = true;
  auto* p = new TEventProvider(this);
  ListSemaphore = false;
  return p;
}

int TEventProviders::Insert() { return Add() != nullptr ? ItemCount() - 1 : -1; }

void TEventProviders::Remove(int Index) {
  if (ListSemaphore || Index < 0 || Index >= ItemCount()) return;
  ListSemaphore = true;
  TEventProvider* p = Data[static_cast<std::size_t>(Index)];
  Data.erase(Data.begin() + Index);
  // The entry is already gone, so the provider is detached to keep its destructor away from the
  // list.
  p->FOwner = nullptr;
  delete p;
  ListSemaphore = false;
}

void TEventProviders::Clear() {
  if (ListSemaphore) return;
  ListSemaphore = true;
  while (!Data.empty()) {
    TEventProvider* p = Data.back();
    Data.pop_back();
    p->FOwner = nullptr;
    delete p;
  }
  ListSemaphore = false;
}

int TEventProviders::IndexOf(const TEventProvider* AProvider) const {
  const auto it = std::find(Data.begin(), Data.end(), AProvider);
  return it == Data.end() ? -1 : static_cast<int>(it - Data.begin());
}

void TEventProviders::AddExecOrder(std::string_view AClassName) {
  // Naming a class again moves it to the end: A, B and then A gives the order B, A.
  std::erase_if(ExecOrder, [AClassName](const std::string& s) { return sameic(s, AClassName); });
  ExecOrder.emplace_back(AClassName);
  MarkEventListsDirty();
}

void TEventProviders::ClearExecOrder() {
  ExecOrder.clear();
  MarkEventListsDirty();
}

void TEventProviders::Unsubscribe(std::string_view AClassName) {
  for (int i = ItemCount() - 1; i >= 0; --i) Data[static_cast<std::size_t>(i)]->UnsubscribeClass(AClassName);
}

TEventProvider* TEventProviders::Items(int Index) const {
  return (Index >= 0 && Index < ItemCount()) ? Data[static_cast<std::size_t>(Index)] : nullptr;
}

void TEventProviders::ApplyExecOrder() {
  int counter = 1;
  for (const std::string& name : ExecOrder) {
    bool any = false;
    // The call stands to the left of || on purpose; the other way round, the first match would
    // keep the remaining providers from getting their priority.
    for (TEventProvider* p : Data) any = p->SetClassPriority(name, counter) || any;
    // Names without subscribers use up no number: for A, B, C with nobody in B, A gets 1 and C
    // gets 2.
    if (any) ++counter;
  }
  // Has to come last, since each SetClassPriority above sets the flag again.
  EventListsDirty = false;
}

// ---- the global providers ---------------------------------------------------------------
namespace {

struct Tglobalevents {
  std::unique_ptr<TEventProviders> registry;
  TEventProvider* byid[14] = {};  // by the providers' fixed identities 1..13
};
Tglobalevents globalevents;

TEventProvider& globalevent(int id) {
  if (!globalevents.registry) makeglobalevents();
  return *globalevents.byid[id];
}

}  // namespace

void makeglobalevents() {
  if (globalevents.registry) return;
  globalevents.registry = std::make_unique<TEventProviders>();
  // The creation order sets each provider's index in the registry, which differs from its
  // identity: 10 sits at index 5 and 6 at index 7. Keep the sequence if callers use Items or
  // IndexOf.
  for (int id : {1, 2, 3, 4, 5, 10, 11, 6, 7, 8, 9, 12, 13}) globalevents.byid[id] = globalevents.registry->Add();
}

void freeglobalevents() {
  globalevents.registry.reset();
  // These pointers do not own the providers and would dangle after the reset. A later access
  // builds a new registry without the earlier subscriptions.
  std::fill(std::begin(globalevents.byid), std::end(globalevents.byid), nullptr);
}

TEventProviders& EventProviders() {
  if (!globalevents.registry) makeglobalevents();
  return *globalevents.registry;
}

TEventProvider& FrameworkCreateEvents() { return globalevent(1); }
TEventProvider& FrameworkDestroyEvents() { return globalevent(2); }
TEventProvider& DeviceInitEvents() { return globalevent(3); }
TEventProvider& DeviceCreateEvents() { return globalevent(4); }
TEventProvider& DeviceDestroyEvents() { return globalevent(5); }
TEventProvider& DeviceResetEvents() { return globalevent(6); }
TEventProvider& DeviceLostEvents() { return globalevent(7); }
TEventProvider& BeginSceneEvents() { return globalevent(8); }
TEventProvider& EndSceneEvents() { return globalevent(9); }
TEventProvider& TimerResetEvents() { return globalevent(12); }

}  // namespace vm
