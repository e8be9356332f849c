// The texts of the three openings the character speaks first with: the first
// meeting, the returning greeting and the drama episode.
//
// Pure functions of their arguments; callable from any thread.
#pragma once

#include <string>
#include <string_view>

#include "engine/persona.h"

namespace velmora::engine {

std::string firstGreetingPrompt(const Persona& persona, int wordLimit);

// `recentMemories`: the newest memories, newest first, one per line;
// `chatLines`: the last messages as chat lines; `dateText`: now, as memories
// date themselves.
std::string returningGreetingPrompt(const Persona& persona, std::string_view recentMemories,
                                    std::string_view chatLines, std::string_view dateText, int wordLimit);

// What the episode is asked to do: continue the story along `theme`, or,
// without one, plot a new drama.
std::string dramaStoryRequest(const Persona& persona, std::string_view theme);

// `pastStory`: the last story lines; `recentMemories` as above. The answer is
// expected as a JSON object with "answer1".."answer3".
std::string dramaPrompt(const Persona& persona, std::string_view pastStory, std::string_view recentMemories,
                        std::string_view theme, int wordLimit);

}  // namespace velmora::engine
