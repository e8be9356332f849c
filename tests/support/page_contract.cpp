/*
 * Holds JSON text against the protocol's JSON Schema and explains what does not fit. Each public
 * check picks the part of the schema document that applies, names it with a key and hands both to
 * Schemas::check, which parses the text, compiles that part on first use and validates. Compiled
 * schemas are kept by key and shared between threads under one mutex. A match gives nullopt;
 * otherwise the result is a text that starts with the key, or says that the input is not JSON.
 */
#include "support/page_contract.h"

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace velmora::testing {
namespace {

using nlohmann::json;

json readSchema() {
  std::ifstream file(VELMORA_PROTOCOL_SCHEMA);
  if (!file) throw std::runtime_error("cannot read " + std::string(VELMORA_PROTOCOL_SCHEMA));
  return json::parse(file);
}

// The first validation errors, one a line, each with where it is.
std::string describe(valijson::ValidationResults& results) {
  // popError removes what it returns, so the results can be described once; errors past the
  // twelfth are left out.
  constexpr int kShown = 12;
  std::string text;
  valijson::ValidationResults::Error error;
  for (int shown = 0; shown < kShown && results.popError(error); ++shown) {
    std::string where;
    for (const std::string& step : error.context) where += step;
    text += "\n  " + where + ": " + error.description;
  }
  return text;
}

}  // namespace

// One compiled schema per definition or route body asked for, each made of
// the whole document (so its references resolve) with the wanted schema at
// its root.
struct PageContract::Schemas {
  json document = readSchema();
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<valijson::Schema>, std::less<>> compiled;  // guarded by mutex

  // The key alone decides a hit, so one key must always stand for the same wanted schema. Entries
  // are never removed or replaced, so the reference stays valid after the lock is released and
  // validation runs without it.
  const valijson::Schema& compile(const std::string& key, const json& wanted) {
    std::lock_guard lock(mutex);
    auto found = compiled.find(key);
    if (found != compiled.end()) return *found->second;
    json rooted = {{"definitions", document["definitions"]}};
    // The wanted members land beside the definitions: {"$ref": "#/definitions/ServerFrame"}
    // becomes a root with both, and the reference resolves inside it.
    for (const auto& [name, value] : wanted.items()) rooted[name] = value;
    auto schema = std::make_unique<valijson::Schema>();
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    valijson::adapters::NlohmannJsonAdapter adapter(rooted);
    parser.populateSchema(adapter, *schema);
    return *compiled.emplace(key, std::move(schema)).first->second;
  }

  std::optional<std::string> check(const std::string& key, const json& wanted, std::string_view text) {
    // With exceptions off, malformed or empty text gives a discarded value instead of a throw.
    const json message = json::parse(text, nullptr, false);
    if (message.is_discarded()) return "not JSON";
    const valijson::Schema& schema = compile(key, wanted);
    valijson::Validator validator;
    valijson::ValidationResults results;
    valijson::adapters::NlohmannJsonAdapter adapter(message);
    if (validator.validate(schema, adapter, &results)) return std::nullopt;
    return key + ":" + describe(results);
  }

  const json* route(std::string_view name) const {
    const json& routes = document["routes"];
    const auto found = routes.find(std::string(name));
    return found == routes.end() ? nullptr : &*found;
  }
};

PageContract::PageContract() : schemas_(new Schemas()) {}

const PageContract& PageContract::instance() {
  // The first caller reads the schema while others wait; if that throws, the next call tries
  // again.
  static const PageContract contract;
  return contract;
}

std::optional<std::string> PageContract::violation(std::string_view definition, std::string_view json) const {
  const std::string reference = "#/definitions/" + std::string(definition);
  return schemas_->check(reference, {{"$ref", reference}}, json);
}

std::optional<std::string> PageContract::requestViolation(std::string_view route, std::string_view body) const {
  const json* found = schemas_->route(route);
  if (found == nullptr || !found->contains("request")) return std::nullopt;
  // The suffix keeps this key apart from those of the same route's answers, which end in a status
  // code.
  return schemas_->check(std::string(route) + " request", (*found)["request"], body);
}

std::optional<std::string> PageContract::answerViolation(std::string_view route, long status,
                                                         std::string_view body) const {
  const json* found = schemas_->route(route);
  if (found == nullptr) return std::nullopt;
  const std::string code = std::to_string(status);
  const json& answers = (*found)["answers"];
  // A status without its own schema is held to the shared ErrorAnswer: with only 200 listed, a 404
  // body is checked there.
  if (answers.contains(code)) return schemas_->check(std::string(route) + " " + code, answers[code], body);
  return violation("ErrorAnswer", body);
}

std::vector<std::string> PageContract::intentNames(std::string_view definition) const {
  std::vector<std::string> names;
  for (const json& entry : schemas_->document["definitions"][std::string(definition)]["anyOf"]) {
    names.push_back(entry["properties"]["name"]["const"].get<std::string>());
  }
  return names;
}

void PageContract::checkFrame(std::string_view text, bool outgoing) {
  if (auto refused = instance().violation(outgoing ? "IntentFrame" : "ServerFrame", text)) {
    constexpr std::size_t kShownBytes = 400;
    ADD_FAILURE() << (outgoing ? "The page's frame " : "The server's frame ") << text.substr(0, kShownBytes)
                  << (text.size() > kShownBytes ? "..." : "")
                  << "\nbreaks the contract: " << *refused;
  }
}

}  // namespace velmora::testing
