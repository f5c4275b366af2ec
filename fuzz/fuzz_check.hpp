#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tagsmith::fuzz {

// A broken invariant is a finding like a crash: say which one and abort, so libFuzzer keeps the
// input as a crash artifact.
inline void check(bool holds, const char* invariant, const std::string& detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s%s%s\n", invariant, detail.empty() ? "" : ": ",
               detail.c_str());
  std::abort();
}

}  // namespace tagsmith::fuzz
