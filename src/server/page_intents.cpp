#include "server/page_intents.h"

#include <array>
#include <nlohmann/json.hpp>

namespace velmora::server {
namespace {

using nlohmann::json;
namespace intent = ui::chat::intent;

// Reads an intent's arguments; the first missing or mistyped one is kept
// as the reason to refuse the intent (later reads then give defaults).
class Args {
 public:
  explicit Args(const json& args) : args_(args) {}

  std::string text(const char* name) {
    const json* value = find(name, json::value_t::string, "a string");
    return value ? value->get<std::string>() : std::string();
  }
  std::optional<std::string> optionalText(const char* name) {
    if (!args_.contains(name)) return std::nullopt;
    return text(name);
  }
  bool flag(const char* name) {
    const json* value = find(name, json::value_t::boolean, "true or false");
    return value && value->get<bool>();
  }
  audio::PlayerId player(const char* name) { return whole(name, "a player number"); }
  std::uint64_t messageIndex(const char* name) { return whole(name, "a message index"); }
  settings::Mode mode(const char* name) {
    const std::string raw = text(name);
    const auto parsed = settings::fromRawValue<settings::Mode>(raw);
    if (!parsed && !error) error = "unknown mode \"" + raw + "\"";
    return parsed.value_or(settings::Mode::chathistory);
  }

  std::optional<std::string> error;

 private:
  const json* find(const char* name, json::value_t type, const char* kind) {
    const auto found = args_.find(name);
    if (found == args_.end()) {
      if (!error) error = std::string("missing argument \"") + name + "\"";
      return nullptr;
    }
    // JSON numbers that are whole and not negative read as unsigned.
    const bool matches = found->type() == type || (type == json::value_t::number_unsigned && found->is_number_unsigned());
    if (!matches) {
      if (!error) error = std::string("argument \"") + name + "\" must be " + kind;
      return nullptr;
    }
    return &*found;
  }

  std::uint64_t whole(const char* name, const char* kind) {
    const json* value = find(name, json::value_t::number_unsigned, kind);
    return value ? value->get<std::uint64_t>() : 0;
  }

  const json& args_;
};

using Action = decltype(PageIntent::action);

struct IntentParser {
  std::string_view name;
  Action (*parse)(Args& args);
  bool beginsCapture = false;
};

template <typename Intent>
Action plain(Args&) {
  return Intent{};
}

const std::array<IntentParser, 18> kParsers{{
    {"appOpened", plain<AppOpened>},
    {"screenAppeared", plain<intent::Appeared>},
    {"screenDisappeared", plain<intent::Disappeared>},
    {"sendTypedMessage", plain<intent::SendTyped>},
    {"beginVoiceCapture", plain<intent::BeginVoiceCapture>, true},
    {"endVoiceCapture", plain<intent::EndVoiceCapture>},
    {"toggleRecording", plain<intent::ToggleRecording>, true},
    {"dismissReview", plain<intent::DismissReviewPrompt>},
    {"followReview", plain<intent::FollowReviewPrompt>},
    {"retryTurn", plain<intent::RetryTurn>},
    {"inputEdited", [](Args& args) -> Action { return intent::InputEdited{args.text("text")}; }},
    {"setMode", [](Args& args) -> Action { return intent::SetMode{args.mode("mode")}; }},
    {"microphoneAnswer", [](Args& args) -> Action { return intent::MicrophoneAnswer{args.flag("granted")}; }},
    {"replayMessage",
     [](Args& args) -> Action { return MessageIntent{MessageIntent::Kind::replay, args.text("id"), {}}; }},
    {"saveEdit",
     [](Args& args) -> Action {
       std::string id = args.text("id");
       return MessageIntent{MessageIntent::Kind::saveEdit, std::move(id), args.text("text")};
     }},
    {"loadEarlier", [](Args& args) -> Action { return EarlierMessages{args.messageIndex("before")}; }},
    {"audioFinished",
     [](Args& args) -> Action {
       const audio::PlayerId id = args.player("id");
       return AudioReport{id, true, args.flag("ok"), std::nullopt};
     }},
    {"audioDecodeError",
     [](Args& args) -> Action {
       const audio::PlayerId id = args.player("id");
       return AudioReport{id, false, false, args.optionalText("message")};
     }},
}};

}  // namespace

std::variant<PageIntent, IntentRefusal> parsePageIntent(std::string_view text) {
  const json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return IntentRefusal{std::nullopt, "not a JSON object"};
  std::optional<std::int64_t> id;
  if (const auto found = message.find("id"); found != message.end() && found->is_number_integer()) {
    id = found->get<std::int64_t>();
  }
  const auto type = message.find("type");
  if (type == message.end() || *type != "intent") return IntentRefusal{id, "not an intent"};
  if (!id) return IntentRefusal{std::nullopt, "an intent needs a numeric \"id\""};
  const auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return IntentRefusal{id, "an intent needs a \"name\""};
  static const json kNoArguments = json::object();
  const json* arguments = &kNoArguments;
  if (const auto found = message.find("args"); found != message.end()) {
    if (!found->is_object()) return IntentRefusal{id, "\"args\" must be an object"};
    arguments = &*found;
  }
  const std::string intentName = name->get<std::string>();
  if (intentName.find('.') != std::string::npos) {
    return PageIntent{*id, intentName, NamedIntent{intentName, arguments->dump()}, false};
  }
  for (const IntentParser& parser : kParsers) {
    if (parser.name != intentName) continue;
    Args args(*arguments);
    Action action = parser.parse(args);
    if (args.error) return IntentRefusal{id, intentName + ": " + *args.error};
    return PageIntent{*id, intentName, std::move(action), parser.beginsCapture};
  }
  return IntentRefusal{id, "unknown intent \"" + intentName + "\""};
}

}  // namespace velmora::server
