// Keeps a stored JSON document that no longer decodes from being lost when a
// writer replaces it: its value is first copied, unchanged, to a side key
// (key + ".corrupt." + a UTC time stamp, e.g.
// "memoriesWithVelmora.corrupt.20240105T150405.123Z") and one console line
// names that key. Nothing else reads the side key; it is there for the user.
//
// Any thread; the preference store guards itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preference_store.h"
#include "platform/result.h"

namespace velmora::store {

// Tells whether stored bytes decode as the document the writer keeps.
using DocumentCheck = std::function<bool(std::string_view bytes)>;

// Call before writing over `key`. When a value is stored there that is not
// data or whose bytes fail `decodes`, copies it aside and logs
// "Kept undecodable data of KEY under SIDE_KEY". Returns an error (and the
// caller must not write) only when the copy could not be stored.
platform::Status keepUndecodableAside(platform::PreferenceStore& prefs, platform::Log& log,
                                      const platform::Clock& clock, std::string_view key,
                                      const DocumentCheck& decodes);

// Copies the value stored under `key` aside unconditionally (the caller has
// already found that it does not decode). No-op when nothing is stored.
platform::Status keepAside(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock,
                           std::string_view key);

}  // namespace velmora::store
