// Keeps a stored JSON document that no longer decodes (or is held in another
// form than data) from being lost when a writer replaces it: its value is
// first copied, unchanged, to a side key (key + ".corrupt." + a UTC time
// stamp, e.g. "memoriesWithVelmora.corrupt.20240105T150405.123Z") and one
// console line names that key. Nothing else reads the side key; it is there
// for the user.
//
// Any thread; the preference store guards itself.
#pragma once

#include <string_view>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preference_store.h"
#include "platform/result.h"

namespace velmora::store {

// Copies `held`, the value read under `key`, to a free side key and logs
// "Kept undecodable data of KEY under SIDE_KEY". An error (and the caller
// must not write over `key`) when the copy could not be stored.
platform::Status keepAside(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock,
                           std::string_view key, const platform::PrefValue& held);

// True when `candidate` is a side key keepAside() made for `key` (not one of
// another key that merely starts like it, such as a longer name's).
bool isKeptAsideCopyOf(std::string_view candidate, std::string_view key);

}  // namespace velmora::store
