// Prints the URL of a new, empty database on the tests' PostgreSQL, for the
// end-to-end scripts; exit status 77, with the reason on stderr, when there
// is none to make one on.
#include <cstdio>
#include <string>

#include "support/pg_test_store.h"

int main() {
  std::string why;
  const std::string url = tavik::FreshStoreUrl(why);
  if (url.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 77;
  }
  std::printf("%s\n", url.c_str());
  return 0;
}
