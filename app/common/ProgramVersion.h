// What every program prints for --version: the project's version, and the
// source revision when the build was made from a checkout.
#pragma once

#include <string>
#include <string_view>

namespace kvb {

// The project's version from the build files, such as "0.1".
std::string_view ProjectVersion();

// The checkout's revision the build was made from ("a0050dc1f2e3", with
// "-modified" when the tree had uncommitted changes), or "" for a build from a
// tree without version control.
std::string_view SourceRevision();

// The --version line of `program`: "kvbfind (KVBstats) 0.1 (revision a0050dc1f2e3)",
// without the revision when there is none. The "name (package) version" form
// is the one manual-page tools read.
std::string VersionLine(std::string_view program);

}  // namespace kvb
