// Changes of a catalogue: add, re-catalogue (update), remove, rename, merge
// and extract discs, and create a catalogue of folders. A change never writes
// into the catalogue it changes: the new one is written beside it, flushed
// and put in its place in one step, under a lock that every changer takes.
// Discs a change does not touch are copied as the byte runs they are. A
// damaged catalogue is refused unless the caller salvages it, keeping the
// whole discs before the damage. The window and kvbcat use this same API.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cataloguer/catalogue_folder.h"
#include "text/Status.h"

namespace kvb::maintain {

// A folder to catalogue as a disc, and the disc's name (the system's
// encoding; empty: the folder's base name).
struct DiscSource {
  std::string Folder;
  std::string Name;
};

struct ChangeOptions {
  bool Salvage = false;  // change a damaged catalogue: keep the whole discs before the damage
  bool Wait = true;      // wait for another changer of the same catalogue to finish
  std::uint32_t WaitMs = 30000;
  bool Backup = false;      // keep the old catalogue as CAT~ (or BackupPath)
  std::string BackupPath;   // where Backup keeps it, in CAT's folder; empty: CAT~ beside the
                            // file CAT's symbolic links lead to
  bool BreakLinks = false;  // change a catalogue of several names (hard links) all the same:
                            // the other names keep the old version
  bool DryRun = false;      // do everything but put the new catalogue in place
  bool SameName = false;    // add a disc whose name the catalogue holds already
  cataloguer::CatalogueRun* Cataloguing =
      nullptr;  // settings and findings of cataloguing; may be null
};

// What a change did, beside its error; each verb starts it anew.
struct ChangeReport {
  std::vector<std::string> Notes;  // for people: warnings that do not stop the change
  std::uint64_t Size = 0;          // bytes of the new catalogue
  std::uint32_t Discs = 0;         // discs in it
  bool Replaced = false;           // the new catalogue stands in place (also when a later
                                   // step failed: the change is made all the same)
};

// Each verb returns Ok when it is done, else what stopped it, for people
// ("cannot change cat.kvb: permission denied"); the catalogue is then
// exactly as it was and no file is left behind, unless the text says that
// it "was changed, but" a step after the replace failed (syncing the folder,
// keeping the backup). A catalogue reached through symbolic links is changed
// where they lead, in its own folder. A catalogue of several names (hard
// links) is refused unless BreakLinks. Temporary files left by a killed
// change of the same catalogue are removed.
Status CreateCatalogue(const std::string& out, const std::vector<DiscSource>& discs,
                       const ChangeOptions& options, ChangeReport& report);
Status AddDiscs(const std::string& catalogue, const std::vector<DiscSource>& discs,
                const ChangeOptions& options, ChangeReport& report);
Status RemoveDiscs(const std::string& catalogue, const std::vector<std::string>& discs,
                   const ChangeOptions& options, ChangeReport& report);
Status RenameDisc(const std::string& catalogue, const std::string& disc, const std::string& newName,
                  const ChangeOptions& options, ChangeReport& report);
Status MergeCatalogues(const std::string& out, const std::vector<std::string>& catalogues,
                       const ChangeOptions& options, ChangeReport& report);
Status ExtractDiscs(const std::string& out, const std::string& catalogue,
                    const std::vector<std::string>& discs, const ChangeOptions& options,
                    ChangeReport& report);
// Puts `previous` (a version of `catalogue` kept by Backup, say) in the
// place of `catalogue`, byte for byte, as any change does: under the lock, in
// one step. `previous` itself stays. Refuses a `previous` that is not whole.
Status RestoreCatalogue(const std::string& catalogue, const std::string& previous,
                        const ChangeOptions& options, ChangeReport& report);
// Re-catalogues one disc from `folder`, in its place, keeping its name and
// number. Before the new catalogue is put in place, `review(old, new)` sees
// both files (for the change summary); with DryRun it is then discarded.
Status UpdateDisc(
    const std::string& catalogue, const std::string& disc, const std::string& folder,
    const ChangeOptions& options, ChangeReport& report,
    const std::function<void(const std::string& oldPath, const std::string& newPath)>& review);

}  // namespace kvb::maintain
