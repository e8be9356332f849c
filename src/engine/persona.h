// Persona: the profile values every role-play prompt carries, read from the
// engine's preferences once per prompt so that one prompt sees one profile.
//
// A plain value; copy it between threads freely.
#pragma once

#include <string>

namespace velmora::engine {

struct Persona {
  std::string agentName;
  std::string agentTraits;
  std::string agentSetting;
  std::string agentSummary;
  std::string userName;
  std::string userSetting;
  std::string userSummary;
  // The conversation language as prompts name it ("English", "TraditionChinese").
  std::string language;
  bool allowNSFW = true;
};

}  // namespace velmora::engine
