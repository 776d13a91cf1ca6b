// kvbcat: keeps catalogues current. Creates a catalogue of folders, adds,
// re-catalogues, removes and renames discs, merges catalogues and extracts
// discs, lists a catalogue's discs and checks that a catalogue is whole.
// Every change goes through the catalogue changes of maintain/: a catalogue
// is never written into, only replaced whole by its new version.
//
//   kvbcat VERB [options] ...
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/extra_tail.h"

namespace kvb::cat {

inline constexpr const char* kProgramName = "kvbcat";

enum class Format { Text, Json, Csv };

struct Options {
  bool Help = false;
  bool Version = false;
  std::string Verb;    // create, add, update, hash, remove, rename, merge, extract, discs,
                       // check, verify, sums
  std::string Output;  // -o: create, merge, extract
  std::vector<std::string> Operands;
  std::vector<std::string> DiscNames;  // create, add: one per folder operand ("" when not named)
  Format Form = Format::Text;          // discs, update
  bool DryRun = false;                 // update
  bool SameName = false;               // add
  bool Backup = false;                 // keep CAT.kvb~
  bool Salvage = false;                // change a damaged catalogue, keeping its whole discs
  bool NoWait = false;                 // refuse instead of waiting for another changer
  bool BreakLinks = false;             // change a catalogue of several names (hard links)
  bool FollowLinks = false;
  bool Quiet = false;
  // --hash[=ALGO]: create, add, update, hash (fingerprint the files); sums:
  // which fingerprints to list. None: not given.
  catalogue::HashKind Hash = catalogue::HashKind::None;
  bool Bagit = false;  // sums: a BagIt payload manifest
};

// Parses the arguments (the program's name not included). False with
// `error` set on a usage error.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

extern const char* const kUsage;

// Does the work; returns the exit status: 0 done (check: every catalogue
// whole), 1 failed (check: a catalogue damaged or unreadable), 2 usage.
int Run(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace kvb::cat
