// What happens to a synthesised reply before the screen takes it up: the
// failure is reported, or the file is copied into Documents under its own
// name, with the console lines of each step. Runs on the thread the speech
// client completes on; the answer is then dispatched on the main queue.
//
// Console lines: "Error: " + error (failed synthesis); "Audio URL: " +
// location (neural and general services); "Error copying file: " + error;
// "File copied to: " + the copy's location.
//
// Any thread; touches only the file system and the log.
#pragma once

#include "platform/log.h"
#include "platform/paths.h"
#include "services/speak_reply.h"
#include "ui/chat/conversation.h"

namespace velmora::ui::chat {

// SpeechStored with the copy's file name, or SpeechFailed.
Intent fileSpeechResult(const services::SpeechResult& result, services::SpeechService service,
                        const platform::Paths& paths, platform::Log& log);

}  // namespace velmora::ui::chat
