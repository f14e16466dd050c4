#pragma once

// A browser's side of tavik serve for the end-to-end tests: one visitor's
// conversation over the /tty protocol, and a plain GET. Every read is
// bounded by the test client's own timeout.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "serve_process.h"
#include "server/test_client.h"
#include "server/vt_text.h"

namespace tavik::testing {

using server::testing::TestClient;

// One browser's conversation over the protocol.
class Visitor {
 public:
  // From `source` when given (a loopback address), with `fields` added to
  // the upgrade.
  explicit Visitor(const ServeProcess& server, const char* source = nullptr,
                   const TestClient::Fields& fields = {})
      : client_(server.port(), 0, source) {
    upgrade_ = client_.Upgrade(server.authority(), server.origin(), "/tty", fields);
    if (upgrade_ == 101) client_.SendText(R"({"cols":80,"rows":25})");
  }
  int upgrade() const { return upgrade_; }
  TestClient& client() { return client_; }
  const std::string& output() const { return output_; }

  // Reads until `done` holds for the output; false when the connection
  // closes first or nothing comes for a few seconds.
  bool ReadUntil(const std::function<bool(const std::string&)>& done) {
    while (!done(output_)) {
      TestClient::Message message = client_.Read();
      if (message.kind == TestClient::Message::Kind::kClosed) {
        close_code_ = message.close_code;
        return false;
      }
      if (message.kind != TestClient::Message::Kind::kData) return false;
      output_ += message.data;
    }
    return true;
  }
  bool WaitFor(std::string_view bytes, size_t times = 1) {
    return ReadUntil([&](const std::string& out) { return CountOf(out, bytes) >= times; });
  }
  bool WaitShown(std::string_view text) {
    return ReadUntil([&](const std::string& out) { return CountOf(VisibleText(out), text) > 0; });
  }
  // Types `line` and Enter at the `times`-th `prompt`, and waits for its echo.
  bool Type(std::string_view prompt, size_t times, const std::string& line) {
    if (!WaitFor(prompt, times)) return false;
    const size_t echoes = CountOf(output_, line);
    client_.SendBinary(line + "\r");
    return ReadUntil([&](const std::string& out) { return CountOf(out, line) > echoes; });
  }
  bool Name(const std::string& name) { return Type(kNamePrompt, 1, name); }
  // Output read by hand from client(), put where the waits look.
  void Took(std::string_view data) { output_ += data; }
  // The close code once the server closes (reading what comes before it).
  uint16_t WaitForClose() {
    if (close_code_ == 0) ReadUntil([](const std::string&) { return false; });
    return close_code_;
  }

 private:
  TestClient client_;
  int upgrade_ = 0;
  std::string output_;
  uint16_t close_code_ = 0;
};

// Ann names herself and tells Tavik that bob is nice; true once the answer
// came, so that the fact is stored.
inline bool AnnTellsThatBobIsNice(Visitor& ann) {
  return ann.upgrade() == 101 && ann.Name("Ann") && ann.Type("ANN> ", 1, "bob is nice") &&
         ann.WaitFor("ANN> ", 2);
}

// The opening remark is one of three, two of them what someone told about
// the user: Bob starts new conversations ("bye now") until he hears what
// Ann told, at most ten. True when he heard it.
inline bool BobIsGreetedWithWhatAnnTold(Visitor& bob) {
  if (bob.upgrade() != 101) return false;
  for (size_t attempt = 1; attempt <= 10; ++attempt) {
    if (!bob.Type(kNamePrompt, attempt, "Bob") || !bob.WaitFor("BOB> ", attempt)) return false;
    if (CountOf(VisibleText(bob.output()), "TAVIK> Ann told me that you are nice!\n") > 0) {
      return true;
    }
    if (!bob.Type("BOB> ", attempt, "bye now")) return false;
  }
  return false;
}

// GET `path` from 127.0.0.1:`port`: status and body (0 when no answer).
inline std::pair<int, std::string> Fetch(uint16_t port, const std::string& path) {
  TestClient client(port);
  if (!client.Write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return {0, ""};
  const auto response = client.ReadResponse();
  if (!response) return {0, ""};
  return {response->result_int(), response->body()};
}

}  // namespace tavik::testing
