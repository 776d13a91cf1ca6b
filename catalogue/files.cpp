/*
 * Reads one catalogue into flat vectors that refer to each other by index, then answers name and
 * path questions from them. Load walks the mapping twice, first to count and then to fill; in the
 * second walk a stack of open places gives each file and folder its parent and, on closing, passes
 * folder totals upwards. Records hold offsets rather than names, so the name and path methods go
 * back to the mapping and need a Load that succeeded. How the load ended is gathered in end_,
 * which LoadProblem turns into a sentence, while ReadBackProblem covers faults met later, when
 * names are read.
 */
#include "catalogue/files.h"

#include <cstring>
#include <exception>
#include <iterator>

#include "catalogue/path.h"

#include "store/kvb_walk.h"
#include "store/kvbdef.h"
#include "store/platform.h"
#include "text/Counted.h"
#include "text/LetterCase.h"

namespace kvb::catalogue {

namespace {

// The 64-bit FNV-1a parameters, for the byte loop in NameHash.
constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;

// The finalizer of MurmurHash3. Each step can be undone, so different inputs never meet in one
// output; 0 stays 0.
std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

unsigned char Fold(unsigned char c) {
  return static_cast<unsigned char>(Upper1252(static_cast<char>(c)));
}

}  // namespace

// FNV-1a over the bytes, then the length and a final mix. The casts to unsigned char matter: where
// char is signed, a byte of 0x80 or more would otherwise be sign-extended and flip the upper bits
// of h.
std::uint64_t NameHash(std::string_view name, bool fold) {
  std::uint64_t h = kFnvOffset;
  if (fold) {
    for (const char c : name) h = (h ^ Fold(static_cast<unsigned char>(c))) * kFnvPrime;
  } else {
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  }
  return Mix(h ^ name.size());
}

// Multiplying a but not b makes the order count, and the added constant keeps the pair 0, 0 from
// giving 0, which Mix would return unchanged.
std::uint64_t HashCombine(std::uint64_t a, std::uint64_t b) {
  return Mix(a * 0x9E3779B97F4A7C15ull + b + 0x632BE59BD9B4E019ull);
}

// Expects a fresh FileSet: end_ is reset here, but the vectors are appended to and FilesRead
// counts on.
void FileSet::Load(const std::string& path, const LoadOptions& options) {
  end_ = LoadEnd{};
  end_.Open = mapping_.Open(path);
  if (end_.Open != KVB_OK) {
    end_.OpenReason = mapping_.OpenReason();
    return;
  }
  try {
    // A first pass counts, so that the records take exactly the room they need.
    std::size_t files = 0, places = 0, discs = 0;
    // No end marks are asked for, so what is not a file counts as a place. The numbers serve
    // reserve alone and may be too high: a folder outside any disc is counted but gets no Place.
    const WalkEnd counted =
        Walk(mapping_, 0, 0, nullptr,
             [&](const kvb::detail::StepRecord& last, const kvb::detail::ViewReader& r,
                 const TKvbSearch&) {
               if (last.Kind == RT_FILE) {
                 // The same test as in the second pass, or the reserved room would not match.
                 files += options.KeepFiles && r.FileSize() >= options.MinSize ? 1u : 0u;
               } else {
                 ++places;
                 discs += last.Kind == RT_DISC ? 1 : 0;
               }
               return true;
             });
    Files.reserve(files);
    Places.reserve(places);
    Discs.reserve(discs);
    if (options.FolderContents) Contents.reserve(places);
    const bool paths = options.Hash == KeyHash::Path;
    if (paths) PathHashes.reserve(places);

    // Open places: the disc's root, then the folders. kNoPlace stands for
    // folders met before any disc.
    struct Open {
      std::uint32_t Place;
      std::uint64_t PathHash;
      std::uint64_t NameHash;  // the folder's own name, for its parent's content
    };
    std::vector<Open> open;
    // Takes the innermost place off the stack and adds its totals to the one around it. Children
    // close before their parent, so a folder's sums are complete when it is popped.
    const auto closeTop = [&] {
      const Open top = open.back();
      open.pop_back();
      if (!options.FolderContents || top.Place == kNoPlace) return;
      Content& content = Contents[top.Place];
      // Finished: the sum of the children's contributions, mixed once more.
      if (content.Fingerprint != 0 || content.Files != 0)
        content.Fingerprint = Mix(content.Fingerprint ^ content.Files);
      if (!open.empty() && open.back().Place != kNoPlace) {
        Content& parent = Contents[open.back().Place];
        // Adding makes the order of children irrelevant. An empty subfolder B has fingerprint 0
        // and contributes HashCombine(NameHash("B"), 1), so its name still counts in the parent
        // although Files stays 0.
        parent.Fingerprint += HashCombine(top.NameHash, content.Fingerprint | 1);
        parent.Bytes += content.Bytes;
        parent.Files += content.Files;
      }
    };
    const bool fold = options.FoldedContents;
    const auto closeDisc = [&] {
      while (!open.empty()) closeTop();
      // EndFile is set once. An end mark, the next disc and the end of the walk all lead here, and
      // files met after the disc's end must not move its range.
      if (!Discs.empty() && Discs.back().EndFile == kNoPlace) {
        Discs.back().EndFile = static_cast<std::uint32_t>(Files.size());
      }
    };

    // End marks are needed this time, as they pop the stack.
    WalkEnd walked = Walk(
        mapping_, SF_END_MARKS, 0, nullptr,
        [&](const kvb::detail::StepRecord& last, const kvb::detail::ViewReader& r,
            const TKvbSearch&) {
          const std::uint32_t offset = last.Offset;
          switch (last.Kind) {
            case RT_DISC: {
              closeDisc();
              const auto disc = static_cast<std::uint32_t>(Discs.size());
              const auto root = static_cast<std::uint32_t>(Places.size());
              Discs.push_back(DiscEntry{disc + 1, offset, root,
                                        static_cast<std::uint32_t>(Files.size()), kNoPlace});
              // Places, Contents and PathHashes share one index, so whatever adds a place must add
              // to the others that are in use.
              Places.push_back(Place{offset, kNoPlace, disc});
              if (options.FolderContents) Contents.push_back(Content{0, 0, 0});
              // The disc's name is left out, so equal paths on two discs get equal hashes.
              if (paths) PathHashes.push_back(kFnvOffset);
              open.push_back(Open{root, kFnvOffset, 0});
              break;
            }
            case RT_FOLDER: {
              const std::string_view name = CutAtZero(r.Body(RT_FOLDER).Name);
              const bool inDisc = !open.empty() && open.back().Place != kNoPlace;
              if (!inDisc) {
                // Pushed without a place so that its end mark has something to pop; files inside
                // it get kNoPlace.
                open.push_back(Open{kNoPlace, 0, 0});
                break;
              }
              const auto place = static_cast<std::uint32_t>(Places.size());
              Places.push_back(Place{offset, open.back().Place, Places[open.back().Place].Disc});
              if (options.FolderContents) Contents.push_back(Content{0, 0, 0});
              // Built level by level: the file a/b/c ends up with
              // HashCombine(HashCombine(HashCombine(kFnvOffset, a), b), c), each letter standing
              // for the NameHash of that name.
              const std::uint64_t pathHash =
                  paths ? HashCombine(open.back().PathHash, NameHash(name, false)) : 0;
              if (paths) PathHashes.push_back(pathHash);
              open.push_back(
                  Open{place, pathHash, options.FolderContents ? NameHash(name, fold) : 0});
              break;
            }
            case RT_FILE: {
              ++FilesRead;
              const std::uint32_t size = r.FileSize();
              const auto stamp = static_cast<std::uint32_t>(r.FileStamp());
              const std::uint32_t place = open.empty() ? kNoPlace : open.back().Place;
              const std::string_view name = r.FileName();
              if (options.FolderContents && place != kNoPlace) {
                Content& content = Contents[place];
                std::uint64_t c = HashCombine(NameHash(name, fold), size);
                if (options.StampInContents) c = HashCombine(c, stamp);
                content.Fingerprint += c;
                content.Bytes += size;
                content.Files += 1;
              }
              // Comes after the folder's totals, which take in small files too.
              if (!options.KeepFiles || size < options.MinSize) break;
              std::uint64_t hash = 0;
              switch (options.Hash) {
                case KeyHash::NameFolded:
                  hash = NameHash(name, true);
                  break;
                case KeyHash::NameExact:
                  hash = NameHash(name, false);
                  break;
                case KeyHash::None:
                  break;
                case KeyHash::Path:
                  hash =
                      HashCombine(open.empty() ? 0 : open.back().PathHash, NameHash(name, false));
                  break;
              }
              Files.push_back(FileRecord{hash, size, stamp, offset, place});
              break;
            }
            case RT_END_FOLDER:
              // Never the disc's root: the walk stops at an end of folder directly in a disc.
              if (open.size() > 1 || (!open.empty() && open.back().Place == kNoPlace)) closeTop();
              break;
            case RT_END_DISC:
              closeDisc();
              break;
            default:
              break;
          }
          return true;
        });
    // Closes what is still open when the walk stopped early, so that totals and EndFile cover what
    // was read.
    closeDisc();
    // A file that changed between the two passes is as changed as one that
    // changed under the second.
    if (counted.Result == KVB_CHANGED || mapping_.Changed()) walked.Result = KVB_CHANGED;
    end_.Walk = walked.Result;
    if (walked.Result == KVB_BAD_RECORD) {
      end_.BadOffset = walked.BadOffset;
      end_.BadByte = walked.BadByte;
      end_.Cut = walked.Cut;
    }
    // Each disc added exactly one root place; the rest are folders inside discs.
    Folders = Places.size() - Discs.size();
  } catch (const std::exception& e) {
    // Out of memory: this catalogue takes no part at all.
    end_.Failure = e.what();
    Files = {};
    Places = {};
    Discs = {};
    Contents = {};
    PathHashes = {};
  }
}

std::string_view FileSet::PlaceName(std::uint32_t place) const {
  if (place == kNoPlace || Places[place].Parent == kNoPlace) return {};
  return mapping_.NameAt(Places[place].Offset);
}

// Appends without clearing `out`; a disc's root or kNoPlace adds nothing. The first 64 levels need
// no allocation for the list of names.
void FileSet::AppendFolderPath(std::uint32_t place, std::string& out) const {
  // Walked upwards, written downwards; the chain is short but may be deep.
  std::string_view shallow[64];
  std::vector<std::string_view> deep;
  std::size_t count = 0;
  for (std::uint32_t p = place; p != kNoPlace && Places[p].Parent != kNoPlace;
       p = Places[p].Parent) {
    if (count < std::size(shallow)) {
      shallow[count] = PlaceName(p);
    } else {
      deep.push_back(PlaceName(p));
    }
    ++count;
  }
  // Runs from the outermost folder back to `place`. With 66 levels, i = 65 takes deep[1], i = 64
  // takes deep[0] and i = 63 takes shallow[63]; the slash is left out after i = 0.
  for (std::size_t i = count; i-- > 0;) {
    out += i < std::size(shallow) ? shallow[i] : deep[i - std::size(shallow)];
    if (i > 0) out += '/';
  }
}

std::string FileSet::FolderPath(std::uint32_t place) const {
  std::string path;
  AppendFolderPath(place, path);
  return path;
}

std::string FileSet::FilePath(const FileRecord& file) const {
  // Qualified because the member of the same name hides the free function.
  return catalogue::FilePath(FolderPath(file.Place), FileName(file));
}

std::string_view FileSet::DiscName(std::uint32_t disc) const {
  if (disc == kNoPlace) return {};
  return mapping_.DiscNameAt(Discs[disc].Offset);
}

std::string LoadProblem(const FileSet& catalogue) {
  const LoadEnd& end = catalogue.End();
  if (end.Open != KVB_OK) {
    return KvbResultMessage(end.Open, end.OpenReason) + " (" + KvbResultName(end.Open) + ")";
  }
  if (!end.Failure.empty()) return "cannot be read (" + end.Failure + "): it takes no part";
  // FilesRead also counts files that were not kept, so this tells how far the reading got.
  const std::string before =
      Counted(catalogue.FilesRead, "file") + " and " + Counted(catalogue.Discs.size(), "disc");
  if (end.Walk == KVB_CHANGED) {
    return "the data set changed while it was read: only the " + before +
           " read before take part (" + KvbResultName(end.Walk) + ")";
  }
  // Has to come before the plain damaged record, which has the same Walk result.
  if (end.Walk == KVB_BAD_RECORD && end.Cut) {
    return "ends inside a record at offset " + std::to_string(end.BadOffset) +
           " (cut short): only the " + before + " before it take part (" + KvbResultName(end.Walk) +
           ")";
  }
  if (end.Walk == KVB_BAD_RECORD) {
    return KvbDamagedRecordText(end.BadOffset, end.BadByte) + ": only the " + before +
           " before it take part (" + KvbResultName(end.Walk) + ")";
  }
  return {};
}

std::string ReadBackProblem(const FileSet& files) {
  if (!files.Map().ReadFault()) return {};
  return "the data set changed while its names were read: names listed from it may be empty (" +
         std::string(KvbResultName(KVB_CHANGED)) + ")";
}

// The reference is to path_, so the next call for another place overwrites the text; copy it to
// keep it longer. The set is recognised by its address alone.
const std::string& PathCache::Folder(const FileSet& catalogue, std::uint32_t place) {
  if (catalogue_ != &catalogue || place_ != place) {
    catalogue_ = &catalogue;
    place_ = place;
    path_.clear();  // keeps its room: no allocation per folder
    catalogue.AppendFolderPath(place, path_);
  }
  return path_;
}

}  // namespace kvb::catalogue
