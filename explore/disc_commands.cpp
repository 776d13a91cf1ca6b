/*
 * Turns each command on a disc into a DiscChange: a text made at once on the caller's thread, and
 * a closure that calls the maintenance library later on the worker. The closures own copies of the
 * path, folder and disc reference, so the Catalogue passed in may be closed or replaced meanwhile.
 * They return the library's status text, which is empty on success, and may leave a result in the
 * detail. The other functions find discs by number or name and word the questions and reports a
 * window shows.
 */
#include "explore/disc_commands.h"

#include <cstdio>
#include <memory>

#include "across/changes.h"
#include "across/changes_report.h"
#include "cataloguer/catalogue_folder.h"
#include "explore/rows.h"
#include "maintain/change.h"
#include "stats/sizetext.h"
#include "store/kvbdef.h"
#include "store/platform_change.h"
#include "text/Counted.h"
#include "text/Cp1252.h"

namespace kvb::explore {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
// Commands name a disc to the library by number and not by name, so two discs with the same name
// stay distinct.
std::string Reference(std::uint32_t number) { return "#" + std::to_string(number); }

}  // namespace

// Compares the disc's own number, not its place in the list, and passes over orphans, so an
// orphan's number gives kNoNode.
std::uint32_t DiscNode(const Catalogue& catalogue, std::uint32_t number) {
  for (const std::uint32_t node : catalogue.Discs()) {
    if (!catalogue.IsOrphan(node) && catalogue.DiscNumber(node) == number) return node;
  }
  return kNoNode;
}

std::uint32_t DiscNumberOf(const Catalogue& catalogue, const std::string& reference) {
  // At most nine digits may follow the "#", so the largest number is 999999999, which fits 32 bits
  // and cannot make stoul throw. Anything longer, or a lone "#", is looked up as a name. A
  // reference of this form is never tried as a name, even when no disc has the number.
  if (reference.size() > 1 && reference[0] == '#' &&
      reference.find_first_not_of("0123456789", 1) == std::string::npos && reference.size() < 11) {
    const auto number = static_cast<std::uint32_t>(std::stoul(reference.substr(1)));
    return DiscNode(catalogue, number) != kNoNode ? number : 0;
  }
  std::uint32_t found = 0;
  for (const std::uint32_t node : catalogue.Discs()) {
    if (catalogue.IsOrphan(node) || Utf8(catalogue.NodeName(node)) != reference) continue;
    // A second disc of the same name makes the reference ambiguous, and 0 is better than changing
    // the wrong disc.
    if (found != 0) return 0;
    found = catalogue.DiscNumber(node);
  }
  return found;
}

std::string DiscNameOf(const Catalogue& catalogue, std::uint32_t number) {
  const std::uint32_t node = DiscNode(catalogue, number);
  return node == kNoNode ? std::string() : Utf8(catalogue.NodeName(node));
}

std::string ReadOnlyReason(const std::string& path, const std::string& lost) {
  if (!lost.empty()) return lost;
  if (!platform::MayChange(path)) {
    // LastFailure explains the refusal just above, so no other platform call should come between
    // the two.
    return FileNameOf(path) + " cannot be changed: " + KvbReasonText(platform::LastFailure());
  }
  return {};
}

DiscChange NewCatalogueChange(const std::string& path, const std::string& folder,
                              const std::string& name) {
  const std::vector<maintain::DiscSource> discs{{folder, name}};
  // Nothing to undo: there was no catalogue.
  return {"Cataloguing " + folder + " into the new catalogue " + FileNameOf(path),
          [path, discs](maintain::ChangeOptions& options, maintain::ChangeReport& report,
                        std::string& detail) {
            options.Backup = false;
            // Set before the library runs, so it is there even when the creation fails; the
            // outcome's error must be looked at before the detail is acted on.
            detail = kOpenDetail;
            return maintain::CreateCatalogue(path, discs, options, report).Text();
          },
          false};
}

DiscChange AddDiscChange(const std::string& path, const std::string& folder,
                         const std::string& name) {
  const std::vector<maintain::DiscSource> discs{{folder, name}};
  // Only the text uses this label: for a folder ending in Scans and no name it reads: Adding disc
  // "Scans" to cat.kvb. The library is still given the empty name.
  const std::string shown = name.empty() ? cataloguer::DiscLabel(folder) : name;
  return {"Adding disc " + Quoted(shown) + " to " + FileNameOf(path),
          [path, discs](maintain::ChangeOptions& options, maintain::ChangeReport& report,
                        std::string&) {
            return maintain::AddDiscs(path, discs, options, report).Text();
          }};
}

DiscChange PreviewRecatalogueChange(const Catalogue& catalogue, std::uint32_t number,
                                    const std::string& folder) {
  // With no place for an answer, only the text report is made.
  return PreviewRecatalogueChange(catalogue, number, folder, nullptr);
}

// The answer is a shared slot that the caller and the closure both own, so it lives as long as
// either needs it. The worker fills it, so the caller should read it only after the change has
// ended.
DiscChange PreviewRecatalogueChange(const Catalogue& catalogue, std::uint32_t number,
                                    const std::string& folder,
                                    std::shared_ptr<std::shared_ptr<const ChangesAnswer>> answer) {
  return {
      "Reading " + folder + " to see what re-cataloguing disc " +
          Quoted(DiscNameOf(catalogue, number)) + " would change",
      [path = catalogue.Path(), reference = Reference(number), folder, answer](
          maintain::ChangeOptions& options, maintain::ChangeReport& report, std::string& detail) {
        options.DryRun = true;
        options.Backup = false;
        // The callback gets the paths of the old and the new version and compares them there and
        // then. It refers to detail and answer in this closure, so it is only valid during the
        // UpdateDisc call.
        return maintain::UpdateDisc(path, reference, folder, options, report,
                                    [&](const std::string& oldPath, const std::string& newPath) {
                                      detail = kPreviewDetail + ChangesText(oldPath, newPath);
                                      if (answer) *answer = AnswerChanges(oldPath, newPath);
                                    })
            .Text();
      },
      false};
}

DiscChange RecatalogueChange(const Catalogue& catalogue, std::uint32_t number,
                             const std::string& folder) {
  return {
      "Re-cataloguing disc " + Quoted(DiscNameOf(catalogue, number)) + " of " +
          FileNameOf(catalogue.Path()) + " from " + folder,
      [path = catalogue.Path(), reference = Reference(number), folder](
          maintain::ChangeOptions& options, maintain::ChangeReport& report, std::string& detail) {
        // Unlike the preview, the detail here has no kPreviewDetail in front, so a window can tell
        // the report of a finished change from a preview.
        return maintain::UpdateDisc(path, reference, folder, options, report,
                                    [&](const std::string& oldPath, const std::string& newPath) {
                                      detail = ChangesText(oldPath, newPath);
                                    })
            .Text();
      }};
}

DiscChange RenameDiscChange(const Catalogue& catalogue, std::uint32_t number,
                            const std::string& newName) {
  // The old name is read now, because after the change the disc no longer has it, while the text
  // is shown again when the step is undone or redone.
  return {"Renaming disc " + Quoted(DiscNameOf(catalogue, number)) + " to " + Quoted(newName),
          [path = catalogue.Path(), reference = Reference(number), newName](
              maintain::ChangeOptions& options, maintain::ChangeReport& report, std::string&) {
            return maintain::RenameDisc(path, reference, newName, options, report).Text();
          }};
}

DiscChange RemoveDiscChange(const Catalogue& catalogue, std::uint32_t number) {
  return {"Removing disc " + Quoted(DiscNameOf(catalogue, number)) + " from " +
              FileNameOf(catalogue.Path()),
          [path = catalogue.Path(), reference = Reference(number)](
              maintain::ChangeOptions& options, maintain::ChangeReport& report, std::string&) {
            return maintain::RemoveDiscs(path, {reference}, options, report).Text();
          }};
}

std::string RemoveQuestion(const Catalogue& catalogue, std::uint32_t number) {
  const IndexNode& node = catalogue.Node(DiscNode(catalogue, number));
  // The counts are those of the disc's node: Music with a single 10-byte file reads: Remove disc
  // "Music" (1 file, 10 b) from cat.kvb?
  return "Remove disc " + Quoted(DiscNameOf(catalogue, number)) + " (" + CountText(node.Files) +
         " " + Noun(node.Files, "file") + ", " + SizeToText(static_cast<std::int64_t>(node.Bytes)) +
         ") from " + FileNameOf(catalogue.Path()) + "?";
}

std::string PreviewText(const std::string& folder, const std::string& report) {
  // An empty report and one of blanks and line ends, such as " \n", both count as no change.
  const bool nothing = report.find_first_not_of(" \t\r\n") == std::string::npos;
  return "Re-cataloguing from " + folder + " would change:\n\n" +
         (nothing ? std::string("Nothing would change.") : report);
}

std::string CataloguedFrom(const Catalogue& catalogue, std::uint32_t number) {
  TKvbDiscFacts facts;
  const std::uint32_t node = DiscNode(catalogue, number);
  // The node is checked first, so facts are asked only of a disc that exists. A folder marked
  // FolderCut is given as unknown, like one without facts.
  if (node == kNoNode || !catalogue.DiscFacts(node, facts) || facts.FolderCut) return {};
  return Utf8(facts.Folder);
}

// Failures come back as sentences in place of the report, not as errors, so a change whose report
// cannot be made still counts as done.
std::string ChangesText(const std::string& oldPath, const std::string& newPath) {
  std::unique_ptr<across::Catalogue> before, after;
  across::LoadForDiff(oldPath, newPath, before, after);
  if (!before->End().Usable() || !after->End().Usable()) {
    return "the changes cannot be shown: a catalogue could not be read";
  }
  // Kept until the function returns, so the guards cover both the comparison and the writing of
  // the report, which read the two catalogues.
  const catalogue::ReadGuards guards({&before->Map(), &after->Map()});
  const across::DiffResult result = across::Diff(*before, *after, false);
  // WriteChanges writes to a C stream, so the report goes through a temporary file, which the
  // system removes when it is closed.
  std::FILE* out = std::tmpfile();
  if (out == nullptr) return "the changes cannot be shown: no temporary file";
  across::WriteChanges(*before, *after, result, RowForm::Text, out, false);
  std::string text;
  // C requires a repositioning between writing to a stream and reading from it; this also goes
  // back to the start.
  std::rewind(out);
  char buffer[4096];
  // Appends exactly the n bytes read, as the buffer has no terminating zero; a read of 0 bytes
  // ends the loop.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  std::fclose(out);
#ifdef _WIN32
  // There the report keeps the names' code page 1252.
  return Cp1252ToUtf8(text);
#else
  return text;
#endif
}

}  // namespace kvb::explore
