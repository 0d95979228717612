/*
 * Checks the policy functions as plain text functions, without a window. Tables of addresses pin
 * down which pages count as the program's own and which addresses become origins. Finished
 * policies are then searched for the directives they must hold and for texts that must not get in.
 */
#include "windowshell/page_policy.h"

#include <gtest/gtest.h>

namespace vellomar::windowshell {
namespace {

// The refused cases include near misses of the origin: a missing slash, a longer host name, and a
// blob: address that holds the origin further in.
TEST(PagePolicy, OnlyTheProgramsOwnPagesCount) {
  const std::pair<const char*, bool> cases[] = {
      {"vellomar://app/index.html", true},
      {"vellomar://app/", true},
      {"vellomar://app", false},
      {"vellomar://app.evil/index.html", false},
      {"vellomar://appx/", false},
      {"vellomar://evil/index.html", false},
      {"vellomar://other/", false},
      {"blob:vellomar://app/0b6c", false},
      {"data:text/html,<p>x", false},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"https://app/", false},
  };
  for (const auto& [uri, want] : cases) EXPECT_EQ(isProgramPageAddress(uri), want) << uri;
}

TEST(PagePolicy, ConnectSourcesAreOriginsAndCannotAddDirectives) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://api.vellomar.app", "https://api.vellomar.app"},
      {"https://API.Vellomar.app/v2/path?q=1#f", "https://api.vellomar.app"},
      {"http://127.0.0.1:4711/", "http://127.0.0.1:4711"},
      {"ws://127.0.0.1:4711", "ws://127.0.0.1:4711"},
      {"http://[::1]:80/", "http://[::1]:80"},
      {"https://a.example; script-src *", std::nullopt},
      {"https://a.example,https://b.example", std::nullopt},
      {"https://user@a.example/", std::nullopt},
      {"https://", std::nullopt},
      {"ftp://a.example/", std::nullopt},
      {"*", std::nullopt},
      {"", std::nullopt},
  };
  // Compares optionals, so a refused address must give nullopt and not an empty string.
  for (const auto& [address, want] : cases) EXPECT_EQ(policySource(address), want) << address;

  const std::string policy = contentSecurityPolicy({"https://api.vellomar.app/v1", "bogus; script-src *"});
  // The semicolon in the searched text matters: it proves that the list ends there and no further
  // source follows.
  EXPECT_NE(policy.find("connect-src 'self' https://api.vellomar.app;"), std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
  EXPECT_NE(policy.find("img-src 'self' data: blob:;"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("bogus"), std::string::npos) << policy;
}

TEST(PagePolicy, ImagesComeOnlyFromTheServiceAndStylesStayStrict) {
  // The third address has the same origin as the first and must not be listed twice; the fourth
  // tries to add a directive and must vanish whole.
  const std::vector<std::string> service = {"https://api.vellomar.app", "http://127.0.0.1:4711/",
                                            "https://api.vellomar.app/v1/", "https://x.example; img-src *"};
  const std::string policy = contentSecurityPolicy(service, service);
  EXPECT_NE(policy.find("img-src 'self' data: blob: https://api.vellomar.app http://127.0.0.1:4711;"),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("connect-src 'self' https://api.vellomar.app http://127.0.0.1:4711;"), std::string::npos)
      << policy;
  // Package sheets go in as constructed sheets: no inline styles, for anyone.
  EXPECT_NE(policy.find("style-src 'self';"), std::string::npos) << policy;
  // One search covers both 'unsafe-inline' and 'unsafe-eval', in whichever directive they might
  // appear.
  EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("x.example"), std::string::npos) << policy;
}

}  // namespace
}  // namespace vellomar::windowshell
