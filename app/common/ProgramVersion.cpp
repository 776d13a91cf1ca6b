#include "app/common/ProgramVersion.h"

// Generated at every build, rewritten only when the revision changes, and
// included by this file alone: a new commit rebuilds one file and relinks.
#include "kvb_revision.h"

namespace kvb {

std::string_view ProjectVersion() { return KVB_PROJECT_VERSION; }

std::string_view SourceRevision() { return KVB_SOURCE_REVISION; }

std::string VersionLine(std::string_view program) {
  std::string line(program);
  line += " (KVBstats) ";
  line += KVB_VERSION_TEXT;
  return line;
}

}  // namespace kvb
