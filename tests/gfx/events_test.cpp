// Event providers: the order of callbacks, handled and validated events, the
// registry's execution order of classes, and changes made while notifying.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/gfx.h"

namespace vm {
namespace {

// A registry of its own with one provider, and a log of the callbacks run.
class EventsTest : public ::testing::Test {
 protected:
  TEventProviders registry;
  TEventProvider& provider = *registry.Add();
  std::vector<std::string> calls;

  TEventCallbackType logs(std::string name, bool handles = false) {
    return [this, name, handles](void*, void*, bool& handled) {
      calls.push_back(name);
      if (handles) handled = true;
    };
  }
};

TEST_F(EventsTest, OrderIsPriorityThenClassNameThenSubscription) {
  provider.Subscribe("tZeta", logs("zeta"));
  provider.Subscribe("TAlpha", logs("alpha1"));
  provider.Subscribe("Tbeta", logs("beta"));
  provider.Subscribe("talpha", logs("alpha2"));
  provider.Subscribe("Tlate", logs("late"), 5);
  provider.Subscribe("Tearly", logs("early"), -7);
  EXPECT_FALSE(provider.Notify(nullptr, nullptr));
  EXPECT_EQ(calls, (std::vector<std::string>{"early", "alpha1", "alpha2", "beta", "zeta", "late"}));
}

TEST_F(EventsTest, HandledStopsAndValidatorSkips) {
  provider.Subscribe("A", logs("a"));
  provider.Subscribe("B", logs("b", true));
  provider.Subscribe("C", logs("c"));
  EXPECT_TRUE(provider.Notify(nullptr, nullptr));
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

  calls.clear();
  provider.EventValidator = [](TEventProvider&, void*, void*, const std::string& cls, bool& allowed) {
    allowed = cls != "B";
  };
  EXPECT_FALSE(provider.Notify(nullptr, nullptr));
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
}

TEST_F(EventsTest, ExecutionOrderRanksClassesAcrossProviders) {
  TEventProvider& other = *registry.Add();
  provider.Subscribe("A", logs("a"));
  provider.Subscribe("B", logs("b"));
  provider.Subscribe("C", logs("c"));
  other.Subscribe("B", logs("other b"));
  registry.AddExecOrder("B");
  registry.AddExecOrder("A");
  provider.Notify(nullptr, nullptr);
  // Classes outside the order keep priority -1 and come first.
  EXPECT_EQ(calls, (std::vector<std::string>{"c", "b", "a"}));

  calls.clear();
  registry.AddExecOrder("b");  // moves B behind A
  provider.Notify(nullptr, nullptr);
  other.Notify(nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"c", "a", "b", "other b"}));

  calls.clear();
  registry.ClearExecOrder();
  provider.Subscribe("A", logs("a again"));
  provider.Notify(nullptr, nullptr);
  // Cleared order leaves the priorities as they were; a new record gets -1.
  EXPECT_EQ(calls.front(), "a again");
}

TEST_F(EventsTest, SubscriptionsAreRemovedByIdOrClassEverywhere) {
  TEventProvider& other = *registry.Add();
  const int a = provider.Subscribe("TKeep", logs("keep"));
  const int b = other.Subscribe("TKeep", logs("keep other"));
  EXPECT_NE(a, b);  // ids are unique across providers
  provider.Subscribe("TGone", logs("gone"));
  other.Subscribe("tgone", logs("gone other"));
  registry.Unsubscribe("TGONE");
  provider.Unsubscribe(a);
  provider.Unsubscribe(12345);  // unknown: nothing
  provider.Notify(nullptr, nullptr);
  other.Notify(nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"keep other"}));
  EXPECT_TRUE(other.SetClassPriority("tkeep", 3));
  EXPECT_FALSE(other.SetClassPriority("TNone", 3));
}

// Callbacks that change the subscriptions of the provider they run on.
TEST_F(EventsTest, SubscriptionChangesDuringANotificationAreSafe) {
  int victim = -1, self = -1;
  provider.Subscribe("A", [&](void*, void*, bool&) {
    calls.push_back("a");
    provider.Unsubscribe(victim);                                    // a later record: not called
    provider.Subscribe("B0", logs("newcomer"));                      // waits for the next notification
    for (int i = 0; i < 100; ++i) provider.Subscribe("Z", nullptr);  // forces the list to grow
  });
  self = provider.Subscribe("B", [&, captured = std::string("self")](void*, void*, bool&) {
    provider.Unsubscribe(self);  // removes the record whose callback is running
    calls.push_back(captured);   // the callback's own state is still there
  });
  victim = provider.Subscribe("C", logs("victim"));
  provider.Notify(nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "self"}));

  calls.clear();
  provider.UnsubscribeClass("A");
  provider.Notify(nullptr, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"newcomer"}));
}

TEST_F(EventsTest, RegistryOwnsAndFreesItsProviders) {
  EXPECT_EQ(registry.ItemCount(), 1);
  EXPECT_EQ(registry.Insert(), 1);
  EXPECT_EQ(registry.IndexOf(&provider), 0);
  EXPECT_EQ(registry.Items(1)->Owner(), &registry);
  EXPECT_EQ(registry.Items(2), nullptr);
  registry.Remove(5);
  registry.Remove(0);
  EXPECT_EQ(registry.ItemCount(), 1);
  {
    TEventProvider loose(&registry);  // leaves the list when it goes
    EXPECT_EQ(registry.ItemCount(), 2);
  }
  EXPECT_EQ(registry.ItemCount(), 1);
  registry.Clear();
  EXPECT_EQ(registry.ItemCount(), 0);
}

TEST(GlobalEvents, ThirteenProvidersInTheirFixedOrder) {
  GfxStartup({});
  TEventProviders& r = EventProviders();
  ASSERT_EQ(r.ItemCount(), 13);
  // Creation order 1, 2, 3, 4, 5, 10, 11, 6, 7, 8, 9, 12, 13.
  EXPECT_EQ(r.IndexOf(&FrameworkCreateEvents()), 0);
  EXPECT_EQ(r.IndexOf(&DeviceDestroyEvents()), 4);
  EXPECT_EQ(r.IndexOf(&DeviceResetEvents()), 7);
  EXPECT_EQ(r.IndexOf(&EndSceneEvents()), 10);
  EXPECT_EQ(r.IndexOf(&TimerResetEvents()), 11);
  GfxShutdown();
}

}  // namespace
}  // namespace vm
