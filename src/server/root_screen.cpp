/*
 * Picks the first screen whose condition holds, lock before onboarding before conversation, and
 * gives its name as text.
 */
#include "server/root_screen.h"

namespace velmora::server {

RootScreen chooseRoot(const RootInputs& inputs) {
  if (inputs.offersLock && inputs.shouldLockApp && !inputs.isUnlocked) return RootScreen::lock;
  if (inputs.offersOnboarding && !inputs.showMessengerView) return RootScreen::onboarding;
  return RootScreen::conversation;
}

std::string_view rootName(RootScreen root) {
  switch (root) {
    case RootScreen::lock: return "lock";
    case RootScreen::onboarding: return "onboarding";
    case RootScreen::conversation: return "conversation";
  }
  // Reached only by a value outside the enumerators; it gives that path a result too.
  return "conversation";
}

}  // namespace velmora::server
