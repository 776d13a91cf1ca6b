/*
 * Builds the sentences shown for a catalogue that was not read whole. CatalogueWarning picks its
 * text from how the walk ended; the others fit their arguments into fixed wording.
 */
#include "explore/warning.h"

#include <cstdio>

namespace kvb::explore {

std::string CatalogueWarning(const WalkEnd& end, const std::string& fileName) {
  const std::string shown = ": it shows what was read before that point.";
  if (end.Result == KVB_CHANGED)
    return fileName + " changed while it was read: it shows what was read before.";
  // Any result other than a change or a bad record gives no warning.
  if (end.Result != KVB_BAD_RECORD) return {};
  const std::string offset = std::to_string(end.BadOffset);
  // Tested before the damage text, because a cut record has no offending byte to report.
  if (end.Cut)
    return fileName + " ends inside a record at offset " + offset + " (it was cut short)" + shown;
  char byte[8];
  // The size limit keeps the text within the buffer, terminator included.
  std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(end.BadByte));
  return fileName + " is damaged at offset " + offset + " (byte 0x" + byte + " is no record)" +
         shown;
}

std::string LostWarning(const std::string& fileName) {
  return fileName +
         " was deleted or moved away: it shows what was read before. Close it, or reopen it once "
         "it is back.";
}

std::string UnreadableWarning(const std::string& fileName, const std::string& reason) {
  return fileName + " changed and cannot be read now (" + reason +
         "): it shows what was read before.";
}

std::string NotReadAgainWarning(const std::string& fileName) {
  return fileName +
         " changed on disk, and reading it again was cancelled: it shows what was read before. "
         "Reopen it to read it again.";
}

}  // namespace kvb::explore
