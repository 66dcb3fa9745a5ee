// Set-up steps that a test cannot go on without. Inside a TEST body ASSERT stops the test; a
// fixture's helper that returns what it made (a document's name, a window) cannot use it, and
// an EXPECT there let the test run on without the document, into a crash that took the whole
// shard with it. RequireSetUp stops the test from anywhere: it throws, and GoogleTest reports
// the step's name as the test's failure and goes on with the next test.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrava::test {

// How long a wait for something that always comes (a window's first paint, a load, a file a
// helper program writes) may take: a sanitised build on a machine whose every core is busy with
// other work can be far slower than alone, and the page-loading workers, which run at the lowest
// priority, slower still (a large page's load took over two minutes at a load of 30 on 8 cores).
// Waits end as soon as the thing comes, so only a broken test waits this long.
inline constexpr int kPatienceMs = 600000;

class ESetUpFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline void RequireSetUp(bool done, const std::string& step) {
  if (!done) throw ESetUpFailed("Set-up failed: " + step);
}

}  // namespace kestrava::test
