// Platform: the facilities every layer above reaches the machine through,
// created once by the app (or by a test) and handed down by reference.
// Nothing below this struct is global. The referenced objects must outlive
// everything that holds a Platform.
#pragma once

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/paths.h"
#include "platform/preference_store.h"
#include "platform/random.h"

namespace velmora::platform {

struct Platform {
  Clock& clock;
  RandomSource& random;
  MainQueue& mainQueue;
  HttpClient& http;
  PreferenceStore& prefs;
  const Paths& paths;
  Log& log;
  // A serial queue of its own thread for long store work (appending to and
  // searching a large stored document), so that neither the main queue nor
  // the HTTP thread waits for it.
  MainQueue& storeQueue;
};

}  // namespace velmora::platform
