/*
 * Checks that the state registry gives back a managed value, and ends the program naming the type
 * when a state is unmanaged or managed twice.
 */
#include "platform/state.h"

#include <gtest/gtest.h>

namespace {

struct Registered {
  int value = 0;
};
// Never passed to manage, so get must fail.
struct NeverRegistered {};

TEST(StateRegistryDeathTest, AStateNobodyManagedEndsTheProgramWithItsName) {
  platform::StateRegistry states;
  states.manage(Registered{7});
  EXPECT_EQ(states.get<Registered>().lock()->value, 7);
  EXPECT_DEATH(states.get<NeverRegistered>(), "NeverRegistered.*was never managed");
  EXPECT_DEATH(states.manage(Registered{}), "Registered.*is managed twice");
}

}  // namespace
