// The window's commands that change a catalogue (new catalogue, add,
// re-catalogue, rename and remove a disc), as both windows run them through
// ChangeWork: what each is called, what it asks the maintenance library,
// and the questions and previews a window shows on the way.
//
// Paths are as the store takes them (see change_work.h); names are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "explore/across.h"
#include "explore/catalogue.h"
#include "explore/change_work.h"

namespace kvb::explore {

// A change ready for ChangeWork::Start.
struct DiscChange {
  std::string What;
  ChangeWork::Work Work;
  bool Undoable = true;
};

// What a finished change's detail asks the window to do next: open the new
// catalogue, or show the preview (the text after kPreviewDetail).
inline constexpr const char* kOpenDetail = "open";
inline constexpr const char* kPreviewDetail = "preview\n";

// The node of disc `number` (1-based), or kNoNode.
std::uint32_t DiscNode(const Catalogue& catalogue, std::uint32_t number);
// The disc that `reference` names in `catalogue`: "#N", or a name that one
// disc alone has; 0 when none or several.
std::uint32_t DiscNumberOf(const Catalogue& catalogue, const std::string& reference);
// The disc's name as the window shows it (UTF-8).
std::string DiscNameOf(const Catalogue& catalogue, std::uint32_t number);

// Why the catalogue at `path` cannot be changed now ("cat.kvb cannot be
// changed: read-only file"), or "" when it can. `lost` is the window's
// warning for a catalogue whose file went away or cannot be read, if any.
std::string ReadOnlyReason(const std::string& path, const std::string& lost);

// A catalogue at `path` made from `folder` as its first disc named `name`
// (empty: the folder's). Its detail is kOpenDetail.
DiscChange NewCatalogueChange(const std::string& path, const std::string& folder,
                              const std::string& name);
DiscChange AddDiscChange(const std::string& path, const std::string& folder,
                         const std::string& name);
// Re-cataloguing disc `number` from `folder` without writing anything: its
// detail is kPreviewDetail and the report of what would change.
DiscChange PreviewRecatalogueChange(const Catalogue& catalogue, std::uint32_t number,
                                    const std::string& folder);
// The same, also leaving the changes in `answer` as the Changes tab shows
// them (set on the change's thread before it ends).
DiscChange PreviewRecatalogueChange(const Catalogue& catalogue, std::uint32_t number,
                                    const std::string& folder,
                                    std::shared_ptr<std::shared_ptr<const ChangesAnswer>> answer);
// The same, written; its detail is that report.
DiscChange RecatalogueChange(const Catalogue& catalogue, std::uint32_t number,
                             const std::string& folder);
DiscChange RenameDiscChange(const Catalogue& catalogue, std::uint32_t number,
                            const std::string& newName);
DiscChange RemoveDiscChange(const Catalogue& catalogue, std::uint32_t number);

// "Remove disc "Photos" (1,234 files, 2.5 GB) from cat.kvb?"
std::string RemoveQuestion(const Catalogue& catalogue, std::uint32_t number);
// The preview dialog's text for a preview's report ("Nothing would change."
// when it is empty).
std::string PreviewText(const std::string& folder, const std::string& report);
// The folder a disc was catalogued from, as its facts recorded it; "" when unknown.
std::string CataloguedFrom(const Catalogue& catalogue, std::uint32_t number);

// What changed from the catalogue at `oldPath` to the one at `newPath`, as
// kvbdiff reports it.
std::string ChangesText(const std::string& oldPath, const std::string& newPath);

}  // namespace kvb::explore
