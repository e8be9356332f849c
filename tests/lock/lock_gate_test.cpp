/*
 * Drives the lock's HTTP gate end to end: a loopback server puts each request through
 * LockGate::check, and a curl client plays the browser. A test loads "/" to be given a session
 * cookie and sends that cookie with later requests; the session that turns the lock on stays open,
 * while sessions made afterwards start out locked. The lock, its preference store and its log
 * belong to the fixture, so a test can compare them directly with what HTTP answers. Bodies that
 * pass through the fixture's helpers are also held to the page contract, except requests sent
 * wrong on purpose. The closing tests settle at which hosts passkeys are offered.
 */
#include "lock/lock_gate.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <memory>

#include "platform/http_client.h"
#include "platform/preference_store.h"
#include "platform/webauthn.h"
#include "support/page_contract.h"
#include "support/soft_authenticator.h"
#include "support/temp_dir.h"

namespace velmora::lock {
namespace {

using nlohmann::json;

// A loopback server whose routes are the gate, then "data" for everything
// it lets through; "/" and "/assets/…" are the page's files.
class LockGateTest : public ::testing::Test {
 protected:
  // The handler captures `this` and uses gate_ for each request. server_ is declared after gate_,
  // so it is destroyed first when a test ends.
  void SetUp() override {
    auto started = platform::startHttpServer({}, [this](platform::ServerRequest request, platform::Responder respond) {
      // "/" has to match the whole target, so "/?x=1" would count as an ordinary route and be
      // refused while locked.
      const bool pageFile = request.target == "/" || request.target.starts_with("/assets/");
      GateDecision decision = gate_.check(request, pageFile);
      // An answer from the gate wins. Without one the request was let through and gets 200 with
      // "data", which is how the tests tell an open session from a locked one.
      platform::ServerResponse response =
          decision.answer ? std::move(*decision.answer) : platform::ServerResponse{200, {}, "data"};
      // The cookie is added to either kind of answer, so a new session can be handed out with a
      // refusal as well as with a page.
      if (decision.setCookie) response.headers.emplace_back("Set-Cookie", *decision.setCookie);
      respond(std::move(response));
    });
    // A fatal failure in SetUp keeps the test body from running, so no test reaches server_ while
    // it is null.
    ASSERT_TRUE(started.ok());
    server_ = std::move(started).value();
  }

  // One exchange; `cookie` is sent as the session cookie when not empty.
  platform::HttpResponse send(std::string method, std::string target, const std::string& cookie = "",
                              std::string body = "") {
    return exchange(std::move(method), std::move(target), cookie, std::move(body), /*checkBody=*/true);
  }

  // A body the contract refuses, sent on purpose; the answer is still checked.
  platform::HttpResponse sendWrongBody(std::string method, std::string target, const std::string& cookie,
                                       std::string body) {
    return exchange(std::move(method), std::move(target), cookie, std::move(body), /*checkBody=*/false);
  }

  // Both send helpers end here. The client answers through a callback, and this turns that into a
  // blocking call so that a test reads as a plain sequence of requests.
  platform::HttpResponse exchange(std::string method, std::string target, const std::string& cookie,
                                  std::string body, bool checkBody) {
    platform::HttpRequest request;
    request.method = std::move(method);
    request.url = "http://127.0.0.1:" + std::to_string(server_->port()) + target;
    // The session comes second, after an unrelated cookie, so the gate has to find it by name and
    // cannot take the header's first value.
    if (!cookie.empty()) request.headers.emplace_back("Cookie", "theme=dark; velmora_session=" + cookie);
    if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    // Every body the lock API takes and answers is held to the page contract.
    const std::string route = request.method + " " + target.substr(0, target.find('?'));
    // The contract is asked by `route`, which has lost its query: "/api/picture?name=mia" with GET
    // becomes "GET /api/picture". Without a "?" find returns npos and substr keeps the whole
    // target.
    const auto& contract = velmora::testing::PageContract::instance();
    // A request without a body is not checked, as when a passkey challenge is asked for. The check
    // has to come before the body is moved into the request.
    if (checkBody && !body.empty()) {
      if (auto refused = contract.requestViolation(route, body)) ADD_FAILURE() << "sent " << body << ": " << *refused;
    }
    request.body = std::move(body);
    // The callback holds a reference to this local promise, so the function must not return before
    // the callback has run. get() below blocks until then, without a time limit.
    std::promise<platform::HttpResult> done;
    http_->send(std::move(request), [&done](platform::HttpResult result) { done.set_value(std::move(result)); });
    platform::HttpResult result = done.get_future().get();
    EXPECT_TRUE(result.ok());
    // EXPECT_TRUE records the failure but carries on, so this return keeps the code below from
    // reading the value of a failed result. The caller then sees a default response.
    if (!result.ok()) return {};
    if (auto refused = contract.answerViolation(route, result.value().status, result.value().body)) {
      ADD_FAILURE() << "answered " << result.value().status << " " << result.value().body << ": " << *refused;
    }
    return std::move(result).value();
  }

  // The session a first page load is given.
  std::string newBrowserSession() {
    const platform::HttpResponse page = send("GET", "/");
    const std::string* cookie = platform::findHeader(page.headers, "Set-Cookie");
    // An empty session makes the send helpers leave out the Cookie header, so later requests go
    // out as from a browser without one.
    if (cookie == nullptr) return "";
    // From "velmora_session=abc; HttpOnly" the start is 16 and the ";" stands at 19, so the three
    // characters "abc" are returned.
    const std::size_t start = cookie->find('=') + 1;
    return cookie->substr(start, cookie->find(';') - start);
  }

  // dump() does the quoting and escaping, so a passcode of any valid UTF-8 text makes a
  // well-formed body.
  static std::string passcode(const std::string& text) { return json{{"passcode", text}}.dump(); }

  // The order of these members matters: the store is a file inside dir_, lock_ is built on prefs_,
  // clock_ and log_, and gate_ on lock_. Members are built from the top down and destroyed from
  // the bottom up, so each one outlives those that use it.
  testing::TempDir dir_;
  std::unique_ptr<platform::PreferenceStore> prefs_ =
      std::move(platform::openSqlitePreferenceStore(dir_.path() / "prefs.sqlite")).value();
  platform::SystemClock clock_;
  platform::CapturingLog log_;
  AppLock lock_{*prefs_, clock_, log_};
  LockGate gate_{lock_, /*secureCookies=*/false};
  std::unique_ptr<platform::HttpServer> server_;
  std::unique_ptr<platform::HttpClient> http_ = platform::makeCurlHttpClient();
};

TEST_F(LockGateTest, TheSessionCookieIsHttpOnlyStrictAndEndsWithTheBrowserSession) {
  const platform::HttpResponse page = send("GET", "/");
  const std::string* cookie = platform::findHeader(page.headers, "Set-Cookie");
  ASSERT_NE(cookie, nullptr);
  EXPECT_TRUE(cookie->starts_with("velmora_session="));
  EXPECT_NE(cookie->find("; HttpOnly"), std::string::npos);
  EXPECT_NE(cookie->find("; SameSite=Strict"), std::string::npos);
  EXPECT_NE(cookie->find("; Path=/"), std::string::npos);
  // Either attribute would let a browser keep the cookie after it is closed; with neither, the
  // cookie ends with the browser's session.
  EXPECT_EQ(cookie->find("Expires"), std::string::npos);
  EXPECT_EQ(cookie->find("Max-Age"), std::string::npos);

  const std::string session = newBrowserSession();
  EXPECT_EQ(platform::findHeader(send("GET", "/api/messages", session).headers, "Set-Cookie"), nullptr)
      << "a known session keeps its cookie";
  EXPECT_NE(platform::findHeader(send("GET", "/", "0123").headers, "Set-Cookie"), nullptr) << "not a token";
}

TEST_F(LockGateTest, WhileLockedOnlyThePagesFilesAndTheLockApiAnswer) {
  const std::string owner = newBrowserSession();
  // No lock is set yet, so any session may enable it. Doing so must not shut out the session that
  // did it, which the next request checks.
  const platform::HttpResponse enabled = send("POST", "/api/lock/enable", owner, passcode("2468"));
  ASSERT_EQ(enabled.status, 200) << enabled.body;
  EXPECT_EQ(send("GET", "/audio/reply.mp3", owner).status, 200) << "the enabling session stays open";

  const std::string stranger = newBrowserSession();
  // The fixture would answer "data" to any of these if the gate let them through, so the exact
  // error body shows that the gate itself refused.
  for (const std::string target : {"/ws", "/audio/reply.mp3", "/pictures/velmora", "/sounds/breath.mp3",
                                   "/api/recording", "/api/picture?name=mia"}) {
    const platform::HttpResponse denied = send("GET", target, stranger);
    EXPECT_EQ(denied.status, 401) << target;
    EXPECT_EQ(denied.body, R"({"error":"locked"})") << target;
  }
  EXPECT_EQ(send("POST", "/api/recording", stranger, "{}").status, 401);
  EXPECT_EQ(send("GET", "/", stranger).status, 200);
  EXPECT_EQ(send("GET", "/assets/index.js", stranger).status, 200);
  EXPECT_EQ(send("GET", "/audio/reply.mp3").status, 401) << "no cookie at all";

  const json state = json::parse(send("GET", "/api/lock/state", stranger).body);
  EXPECT_EQ(state["locked"], true);
  EXPECT_EQ(state["method"], "passcode");
  EXPECT_EQ(state["reason"], "We need to unlock your data.");
  // The same route answered 200 to the owner above: what decides is whether the session is open,
  // not the path.
  EXPECT_EQ(send("POST", "/api/lock/enable", stranger, passcode("1111")).status, 401)
      << "a locked session cannot replace the passcode";
}

TEST_F(LockGateTest, TheRightPasscodeUnlocksThisSessionOnlyAndWrongOnesAreSlowed) {
  const std::string owner = newBrowserSession();
  ASSERT_EQ(send("POST", "/api/lock/enable", owner, passcode("2468")).status, 200);
  const std::string first = newBrowserSession();
  const std::string second = newBrowserSession();

  const platform::HttpResponse right = send("POST", "/api/lock/unlock", first, passcode("2468"));
  EXPECT_EQ(right.status, 200);
  EXPECT_EQ(send("GET", "/ws", first).status, 200);
  EXPECT_EQ(send("GET", "/ws", second).status, 401) << "another browser session is still locked";

  // The first two wrong passcodes get a plain 403 with no wait after them. The third starts a wait
  // of 30 seconds, and since clock_ is the real clock, the request that follows at once falls
  // inside it.
  EXPECT_EQ(send("POST", "/api/lock/unlock", second, passcode("0000")).status, 403);
  EXPECT_EQ(send("POST", "/api/lock/unlock", second, passcode("0001")).status, 403);
  const json third = json::parse(send("POST", "/api/lock/unlock", second, passcode("0002")).body);
  EXPECT_EQ(third["error"], "wrong");
  EXPECT_EQ(third["retryAfter"], 30);
  const platform::HttpResponse slowed = send("POST", "/api/lock/unlock", second, passcode("2468"));
  EXPECT_EQ(slowed.status, 429) << "even the right passcode waits";
  ASSERT_NE(platform::findHeader(slowed.headers, "Retry-After"), nullptr);
  // The right passcode sent during the wait must not have opened the session behind the 429.
  EXPECT_EQ(send("GET", "/ws", second).status, 401);

  // The wait is still running here, yet a malformed body gets 400 and not 429, so the shape of the
  // body counts ahead of the wait.
  EXPECT_EQ(sendWrongBody("POST", "/api/lock/unlock", second, "{\"code\":1}").status, 400);
  EXPECT_EQ(send("GET", "/api/lock/unlock?passcode=2468", second).status, 404) << "never in a URL";
  // The three wrong passcodes, 0000, 0001 and 0002, all contain "000", so a single search finds
  // any of them in a log line.
  for (const std::string& line : log_.lines()) EXPECT_EQ(line.find("000"), std::string::npos) << line;
}

// Goes through both halves of WebAuthn: the open session asks for a challenge and registers a key,
// then a locked session asks for its own challenge and returns it signed. In each half the client
// data has to carry the challenge just handed out, the matching type and the page's origin.
TEST_F(LockGateTest, APasskeyRegisteredInAnOpenSessionUnlocksANewOne) {
  velmora::testing::SoftAuthenticator device;
  // The site the page is on; curl sends this Host to the loopback server.
  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  // The origin includes the scheme and the port, while the relying party id checked below is the
  // bare host.
  const std::string origin = "http://" + host;
  const auto b64 = [](const std::string& bytes) { return platform::webauthn::base64url(bytes); };

  const std::string owner = newBrowserSession();
  const json offer = json::parse(send("POST", "/api/lock/passkey/challenge", owner).body);
  ASSERT_TRUE(offer.contains("challenge"));
  // The page is not offered passkeys at an IP address, as the later tests show, but the routes
  // themselves work there, which lets this test run against the loopback server.
  EXPECT_EQ(offer["rpId"], "127.0.0.1");
  // Nothing is registered yet, so there is no credential to name. Once the passkey is enabled, the
  // stranger's challenge names the device's id.
  EXPECT_TRUE(offer["credentialId"].is_null());
  const std::string registration = velmora::testing::webauthnClientData(
      "webauthn.create", offer["challenge"].get<std::string>(), origin);
  const json enable{{"clientDataJSON", b64(registration)},
                    {"attestationObject", b64(velmora::testing::SoftAuthenticator::attestationObject(
                                              device.registrationData("127.0.0.1")))}};
  const platform::HttpResponse enabled = send("POST", "/api/lock/passkey/enable", owner, enable.dump());
  ASSERT_EQ(enabled.status, 200) << enabled.body;
  EXPECT_EQ(send("POST", "/api/lock/passkey/enable", owner, enable.dump()).status, 400) << "a challenge is used once";

  const std::string stranger = newBrowserSession();
  EXPECT_EQ(json::parse(send("GET", "/api/lock/state", stranger).body)["method"], "passkey");
  EXPECT_EQ(send("GET", "/ws", stranger).status, 401);
  const json ask = json::parse(send("POST", "/api/lock/passkey/challenge", stranger).body);
  EXPECT_EQ(ask["credentialId"], b64(device.credentialId));
  const std::string client =
      velmora::testing::webauthnClientData("webauthn.get", ask["challenge"].get<std::string>(), origin);
  // The forged and the genuine answer share this authenticator data, so they differ only in who
  // signed and in the challenge.
  const std::string authData = velmora::testing::SoftAuthenticator::header("127.0.0.1", 0x05, 1);

  // The impostor signs the right bytes with a key of its own. Everything but the signature fits,
  // so only checking it against the registered key can refuse this answer.
  velmora::testing::SoftAuthenticator impostor;
  const json forged{{"clientDataJSON", b64(client)},
                    {"authenticatorData", b64(authData)},
                    {"signature", b64(impostor.sign(authData, client))}};
  EXPECT_EQ(send("POST", "/api/lock/passkey/unlock", stranger, forged.dump()).status, 403);
  EXPECT_EQ(lock_.failedAttempts(), 1u) << "a failed passkey counts like a wrong passcode";

  // The second try signs a newly requested challenge, so a challenge already used cannot be what
  // decides the outcome.
  const json retry = json::parse(send("POST", "/api/lock/passkey/challenge", stranger).body);
  const std::string fresh =
      velmora::testing::webauthnClientData("webauthn.get", retry["challenge"].get<std::string>(), origin);
  const json signedIn{{"clientDataJSON", b64(fresh)},
                      {"authenticatorData", b64(authData)},
                      {"signature", b64(device.sign(authData, fresh))}};
  const platform::HttpResponse unlocked = send("POST", "/api/lock/passkey/unlock", stranger, signedIn.dump());
  EXPECT_EQ(unlocked.status, 200) << unlocked.body;
  EXPECT_EQ(send("GET", "/ws", stranger).status, 200);
  EXPECT_FALSE(prefs_->value("lockPasscodeHash").has_value()) << "the passkey replaced any passcode";
}

// The page checks a new passcode by the rule the lock state sends, before it
// posts it: the rule must be the one the lock enforces, counted the same way
// (user-perceived characters, UTF-8 bytes).
TEST_F(LockGateTest, TheLockStateCarriesThePasscodeRuleTheLockEnforces) {
  const std::string owner = newBrowserSession();
  const json rule = json::parse(send("GET", "/api/lock/state", owner).body)["passcode"];
  ASSERT_TRUE(rule.is_object());
  // The cases below are built from the limits the server sends, while the two checks that follow
  // pin those limits to 4 and 128.
  const std::size_t fewest = rule["minCharacters"].get<std::size_t>();
  const std::size_t most = rule["maxBytes"].get<std::size_t>();
  EXPECT_EQ(fewest, 4u);
  EXPECT_EQ(most, 128u);
  EXPECT_EQ(rule["text"], "The passcode needs 4 to 128 characters.");

  auto times = [](std::size_t count, const std::string& piece) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  // Three emoji of 4 bytes and two joiners of 3 bytes make the 18 bytes, in five code points.
  // Counting code points would therefore take a single family for a long enough passcode.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, 18 bytes
  const struct {
    std::string passcode;
    bool accepted;
  } cases[] = {
      {times(fewest - 1, "a"), false},
      {times(fewest, "a"), true},
      {times(fewest - 1, family), false},  // 15 code points, still 3 characters
      {times(fewest, family), true},
      {times(most, "a"), true},
      {times(most + 1, "a"), false},
      {times(most / 2, "\u00E9"), true},       // 64 characters of 2 bytes
      {times(most / 2 + 1, "\u00E9"), false},  // 65 characters, 130 bytes
  };
  for (const auto& c : cases) {
    // The owner's session stays open throughout, so it can set one passcode after another, each
    // accepted one replacing the last.
    const platform::HttpResponse answer = send("POST", "/api/lock/enable", owner, passcode(c.passcode));
    EXPECT_EQ(answer.status, c.accepted ? 200 : 400) << c.passcode;
    if (!c.accepted) {
      EXPECT_EQ(json::parse(answer.body)["error"], rule["text"]) << c.passcode;
    }
  }
}

// The page offers passkeys where the server says so. Browsers refuse an IP
// address as the relying party and offer WebAuthn only in a secure context;
// the page used to decide from its host name with the pattern
// /^[\d.]+$|^\[?[0-9a-f:]+\]?$/i, and the server decides exactly so.
TEST(PasskeysOffered, OnlyAtAHostNameInASecureContext) {
  // Hosts stand here without a port. A name made only of digits and dots, or only of hexadecimal
  // digits and colons, is refused even over TLS. Of the rest, "localhost" and names under it are
  // offered passkeys over plain HTTP too, in any letter case, while "velmora.local" needs TLS.
  const struct {
    std::string_view host;
    bool tls;
    bool offered;
  } cases[] = {
      {"127.0.0.1", false, false},   {"127.0.0.1", true, false},    {"[::1]", false, false},
      {"[::1]", true, false},        {"localhost", false, true},    {"localhost", true, true},
      {"LocalHost", false, true},    {"velmora.localhost", false, true},
      {"192.168.1.20", true, false}, {"[fe80::1]", true, false},    {"fe80::1", true, false},
      {"velmora.local", true, true}, {"velmora.local", false, false},
      {"phone-2.home.arpa", true, true},
      // Names of nothing but hexadecimal letters read as addresses, as they did.
      {"cafe", true, false},         {"", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passkeysOffered(c.host, c.tls), c.offered) << c.host << (c.tls ? " over TLS" : " over plain HTTP");
  }
}

TEST_F(LockGateTest, TheLockStateSaysWhetherThisPageIsOfferedPasskeys) {
  const std::string session = newBrowserSession();
  const std::string port = std::to_string(server_->port());
  const struct {
    std::string host;
    bool offered;
  } cases[] = {{"127.0.0.1:" + port, false}, {"[::1]:" + port, false}, {"localhost:" + port, true}};
  for (const auto& c : cases) {
    // Built by hand because the fixture's helpers have no way to set a Host header.
    platform::HttpRequest request{"http://127.0.0.1:" + port + "/api/lock/state", "GET",
                                  {{"Host", c.host}, {"Cookie", "velmora_session=" + session}}, ""};
    std::promise<platform::HttpResult> done;
    http_->send(std::move(request), [&done](platform::HttpResult result) { done.set_value(std::move(result)); });
    const platform::HttpResult result = done.get_future().get();
    ASSERT_TRUE(result.ok());
    // This request bypasses exchange(), so its answer is held to the contract here, by the name of
    // the schema instead of by route.
    EXPECT_FALSE(velmora::testing::PageContract::instance().violation("LockState", result.value().body));
    EXPECT_EQ(json::parse(result.value().body)["passkeys"], c.offered) << c.host;
  }
}

}  // namespace
}  // namespace velmora::lock
