// The root of the app: which screen a page shows. A lock screen while the
// lock is on and not yet passed in this run, the onboarding until it has
// been completed ("showMessengerView"), the conversation otherwise. Screens
// the app does not offer yet are passed over.
//
// Pure; any thread.
#pragma once

#include <string_view>

namespace velmora::server {

enum class RootScreen { lock, onboarding, conversation };

struct RootInputs {
  bool shouldLockApp = false;      // "shouldLockApp"
  bool isUnlocked = false;         // the lock was passed (or not needed) in this run
  bool showMessengerView = false;  // "showMessengerView": onboarding completed
  bool offersLock = false;         // the app has a lock screen
  bool offersOnboarding = false;   // the app has an onboarding
};

RootScreen chooseRoot(const RootInputs& inputs);

std::string_view rootName(RootScreen root);

}  // namespace velmora::server
