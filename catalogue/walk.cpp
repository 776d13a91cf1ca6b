/*
 * Puts the end of a walk into words for people; a clean or merely cancelled end gives an empty
 * text.
 */
#include "catalogue/walk.h"

namespace kvb::catalogue {

std::string WalkProblem(const WalkEnd& end) {
  if (end.Result == KVB_CHANGED) return "the data set changed while it was read";
  if (end.Result != KVB_BAD_RECORD) return {};
  if (end.Cut) return "ends inside a record at offset " + std::to_string(end.BadOffset);
  return KvbDamagedRecordText(end.BadOffset, end.BadByte);
}

}  // namespace kvb::catalogue
