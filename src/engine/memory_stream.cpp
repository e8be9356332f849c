#include "engine/memory_stream.h"

#include <algorithm>
#include <shared_mutex>

#include "engine/generative_agent.h"
#include "engine/memory_prompts.h"
#include "engine/number_text.h"
#include "engine/text_lines.h"
#include "platform/text.h"

namespace velmora::engine {

// Callbacks that may outlive the stream hold a visit while they use it; the
// destructor marks the stream gone and waits for visits in progress.
struct MemoryStream::Life {
  std::shared_mutex mutex;
  bool alive = true;
};

namespace {

using Visit = std::shared_lock<std::shared_mutex>;

template <typename Life>
std::optional<Visit> visit(const std::shared_ptr<Life>& life) {
  Visit lock(life->mutex);
  if (!life->alive) return std::nullopt;
  return lock;
}

// The key to send under the own-key rule, or nullopt when the operation must
// stop silently.
std::optional<std::optional<std::string>> requestKey(const GenerativeAgent& agent) {
  const services::OwnKeyDecision decision = agent.ownKeyForRequest();
  if (decision.kind == services::OwnKeyDecision::Kind::Stop) return std::nullopt;
  return decision.apiKey();
}

constexpr double kRatingTemperature = 0.3;

}  // namespace

MemoryStream::MemoryStream(GenerativeAgent& agent, const platform::Platform& platform,
                           services::OpenAIEmbeddingAPI& embeddingAPI, store::MessageStore& messageStore)
    : agent_(agent),
      platform_(platform),
      embeddingAPI_(embeddingAPI),
      messageStore_(messageStore),
      archive_(platform.prefs, platform.log, platform.clock),
      life_(std::make_shared<Life>()) {}

MemoryStream::~MemoryStream() {
  std::unique_lock lock(life_->mutex);
  life_->alive = false;
}

void MemoryStream::setReflection(Reflection reflection) { reflection_ = std::move(reflection); }

void MemoryStream::postToMain(std::function<void()> task) {
  platform_.mainQueue.post([life = life_, task = std::move(task)] {
    if (auto visiting = visit(life)) task();
  });
}

// --- making a memory

void MemoryStream::recordMemory(const std::string& summary) {
  const std::string memoryText = "Date: " + platform::text::mediumDateTime(platform_.clock.now()) + ", " + summary;
  rateImportance(memoryText, agent_.memoriesKey());
}

void MemoryStream::rateImportance(const std::string& memoryText, const std::string& key) {
  const auto apiKey = requestKey(agent_);
  if (!apiKey) return;
  agent_.openAIGPTAPI.requestChatCompletion(
      importancePrompt(memoryText), std::string(kSideRequestModel), *apiKey, kRatingTemperature, agent_.allowNSFW.get(),
      agent_.selectedNSFWMode.get(), [this, life = life_, memoryText, key](std::string answer) {
        auto visiting = visit(life);
        if (!visiting) return;
        platform_.log.line(">>>> raw score: " + answer);
        const float importance = importanceFromRating(answer);
        platform_.log.line(memoryText + "\nImportance score: " + numberText(importance));
        storeMemory(memoryText, key, importance);
      });
}

void MemoryStream::storeMemory(const std::string& memoryText, const std::string& key, float importance) {
  const auto apiKey = requestKey(agent_);
  if (!apiKey) return;
  embeddingAPI_.requestEmbedding(
      memoryText, *apiKey, importance, [this, life = life_, key, importance](services::EmbeddingResult result) {
        auto visiting = visit(life);
        if (!visiting) return;
        if (result) {
          archive_.appendMemory(result.value().record, key);
        } else {
          platform_.log.line("Error1: " + result.error().description);
        }
        postToMain([this, importance] { addImportance(importance); });
      });
}

void MemoryStream::addImportance(float importance) {
  const double sum = agent_.currentImportanceSum.get() + importance;
  agent_.currentImportanceSum.set(sum);
  platform_.log.line("Current Importance Sum: " + numberText(sum) +
                     ", Threshold: " + numberText(GenerativeAgent::IMPORTANT_SUM_THRESHOLD));
  if (!(sum > GenerativeAgent::IMPORTANT_SUM_THRESHOLD)) return;
  if (!reflection_) {
    platform_.log.line("Importance passed the threshold; no reflection is connected");
    return;
  }
  agent_.statusText.set("Personality evolution in progress...");
  reflection_([this, life = life_, &mainQueue = platform_.mainQueue] {
    mainQueue.post([this, life] {
      auto visiting = visit(life);
      if (!visiting) return;
      agent_.statusText.set("Personality evolved.");
      agent_.currentImportanceSum.set(0.0);
    });
  });
}

// --- retrieving memories

void MemoryStream::searchMemories(const std::string& query, std::optional<std::string> apiKey,
                                  const std::string& key, std::size_t count,
                                  std::function<void(std::vector<std::string>)> completion) {
  embeddingAPI_.requestEmbedding(
      query, std::move(apiKey), 0.0f,
      [this, life = life_, key, count, completion = std::move(completion)](services::EmbeddingResult result) {
        std::vector<std::string> found;
        {
          auto visiting = visit(life);
          if (!visiting) return;
          if (!result) {
            platform_.log.line("Error: " + result.error().description);
          } else {
            found = archive_.searchMemories(result.value().vector, key, count).value_or(std::vector<std::string>{});
          }
        }
        completion(std::move(found));
      });
}

std::string MemoryStream::searchQuery(const std::string& userInput, std::size_t count) {
  const std::string lines = messageStore_.recentChatText(count, false);
  platform_.log.line(lines);
  return lines.empty() ? userInput : lines;
}

void MemoryStream::retrieveMemories(const std::string& userInput, Continuation continuation) {
  const MemoryWindow window = agent_.memoryWindow();
  platform_.log.line("recentMemory: " + std::to_string(window.recentMemory) +
                     ", lastConversion: " + std::to_string(window.lastConversion) +
                     ", topMatchMemory: " + std::to_string(window.topMatchMemory));
  const std::string memoriesKey = agent_.memoriesKey();
  const std::vector<std::string> recent =
      archive_.recentMemories(memoriesKey, static_cast<std::size_t>(window.recentMemory));
  std::string recentText = joinLines(recent);
  if (recent.size() < static_cast<std::size_t>(window.recentMemory)) {
    continuation(MemoryParts{"", std::move(recentText)});
    return;
  }

  const std::string query = searchQuery(userInput, static_cast<std::size_t>(window.lastConversion));
  platform_.log.line("query text is: " + query);
  const auto apiKey = requestKey(agent_);
  if (!apiKey) return;
  searchMemories(query, *apiKey, memoriesKey, static_cast<std::size_t>(window.topMatchMemory),
                 [recent, recentText = std::move(recentText),
                  continuation = std::move(continuation)](std::vector<std::string> found) mutable {
                   std::erase_if(found, [&](const std::string& text) {
                     return std::find(recent.begin(), recent.end(), text) != recent.end();
                   });
                   continuation(MemoryParts{joinLines(found), std::move(recentText)});
                 });
}

}  // namespace velmora::engine
