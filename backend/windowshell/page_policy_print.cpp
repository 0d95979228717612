// Prints the page policy the window shell serves the program's pages with,
// for the given web-service addresses (connections and images alike): the
// page tests serve the built pages under the very same policy.
#include <iostream>
#include <string>
#include <vector>

#include "windowshell/page_policy.h"

int main(int argc, char** argv) {
  const std::vector<std::string> service(argv + 1, argv + argc);
  std::cout << vellomar::windowshell::contentSecurityPolicy(service, service) << "\n";
  return 0;
}
