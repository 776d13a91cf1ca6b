/*
 * Builds a synthetic catalogue by a seeded random walk: each disc gets a share of the requested
 * files, and a recursive step splits that share over nested folders before the files themselves
 * are drawn. Weighted tables of folder kinds supply the folder names, extensions, name styles and
 * size ranges, and the records go straight into a writer::DataSetBuilder as they are made. One
 * random generator serves the whole run, so its draws form a single sequence: adding, dropping or
 * moving a draw, or editing a table, changes what follows for the same seed. The burn day is
 * chosen per disc before its contents, because file stamps are counted back from it.
 */
#include "testing/synth.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <string_view>

#include "store/AsciiCase.h"
#include "store/kvb_io.h"
#include "writer/kvbwriter.h"

namespace kvb::synth {

namespace {

// SplitMix64: tiny, fast, and the same sequence everywhere (unlike the
// standard library's distributions, whose results differ between vendors).
class Rng {
 public:
  // Any seed will do, 0 included, because the state is advanced before it is mixed.
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The increment is odd, so the state runs through all 2^64 values before it repeats.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    // Each xor-shift and each multiplication by an odd constant can be undone, so different states
    // give different results.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); 0 for n == 0.
  std::uint32_t Below(std::uint32_t n) {
    // Treats the upper 32 bits of a draw as a fraction of 2^32 and keeps the whole part of that
    // fraction times n. With n = 100, an upper half of 0x80000000 gives 50. The result stays below
    // n without a division, and n == 0 still uses up one draw.
    return static_cast<std::uint32_t>(((Next() >> 32) * std::uint64_t{n}) >> 32);
  }
  // False for 0 and true for 100 or more. One draw is used whatever p is, so changing a percentage
  // does not by itself shift the sequence.
  bool Percent(std::uint32_t p) { return Below(100) < p; }
  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    // The array must not be empty: with N == 0 the index would be 0 and out of range.
    return items[Below(static_cast<std::uint32_t>(N))];
  }

 private:
  std::uint64_t state_;
};

// How a file's name is made.
enum class Style { kCamera, kTrack, kWords, kTitle, kSystem, kCode, kBare };

// One extension as it occurs in a kind of folder. Sizes are log-normal-ish:
// the bit length is `lowBits` plus the number of heads in `flips` coin
// flips, the rest uniform below it.
struct ExtProfile {
  std::string_view Ext;  // lower case; empty for names without an extension
  // Relative to the other extensions of the same group; the weights need not add up to 100. The
  // seven of the first group add up to 80, so its jpg has 60 chances in 80.
  std::uint32_t Weight;
  // Position of the top bit of the smallest non-empty size: 19 means at least 2^19 bytes.
  std::uint32_t LowBits;
  // Widens the range upwards, with the middle likeliest. LowBits 19 with 4 flips gives top bits 19
  // to 23, so sizes from 512 KiB to just under 16 MiB. Must stay below 64, since Size shifts by
  // it.
  std::uint32_t Flips;
  Style NameStyle;
  std::uint32_t UpperPercent;  // folders whose files carry the extension in upper case
};

// A kind of folder: what such folders are called and which files they tend to hold.
struct Group {
  std::uint32_t Weight;  // how often a folder is of this kind
  std::vector<ExtProfile> Exts;
  std::vector<std::string_view> FolderNames;
  // Sum of the Weight values in Exts, filled in by MakeGroups; PickExt draws below it.
  std::uint32_t TotalWeight = 0;
};

std::vector<Group> MakeGroups() {
  using S = Style;
  // The order of entries matters as much as their values: groups and extensions are found by
  // walking the weights in order, folder names by index. Sorting a list would change the catalogue
  // a seed gives.
  std::vector<Group> groups = {
      {20,
       {{"jpg", 60, 19, 4, S::kCamera, 45},
        {"thm", 6, 12, 3, S::kCamera, 90},
        {"avi", 4, 22, 6, S::kCamera, 80},
        {"png", 4, 12, 10, S::kWords, 5},
        {"bmp", 2, 16, 8, S::kWords, 30},
        {"tif", 2, 20, 6, S::kCamera, 50},
        {"gif", 2, 10, 8, S::kWords, 10}},
       {"Photos", "Pictures", "DCIM", "100CANON", "101MSDCF", "Holiday", "Wedding", "Birthday",
        "Garden", "Summer", "Christmas", "Trip to Rome", "Kids", "Scans"}},
      {18,
       {{"mp3", 60, 20, 5, S::kTrack, 10},
        {"m3u", 4, 8, 4, S::kWords, 5},
        {"wav", 5, 22, 6, S::kTrack, 30},
        {"ogg", 6, 20, 5, S::kTrack, 0},
        {"flac", 8, 23, 4, S::kTrack, 0},
        {"jpg", 6, 14, 6, S::kWords, 20},
        {"txt", 2, 8, 6, S::kWords, 10}},
       {"Music", "MP3", "Albums", "Jazz", "Rock", "Classical", "Live", "Singles", "Podcasts",
        "Soundtracks", "Various Artists", "Best Of"}},
      {6,
       {{"avi", 30, 24, 6, S::kTitle, 15},
        {"mpg", 15, 24, 6, S::kTitle, 30},
        {"mp4", 15, 23, 6, S::kTitle, 0},
        {"mkv", 10, 26, 4, S::kTitle, 0},
        {"srt", 10, 14, 4, S::kTitle, 0},
        {"nfo", 10, 9, 4, S::kWords, 10},
        {"wmv", 8, 22, 6, S::kTitle, 10},
        {"vob", 6, 28, 2, S::kSystem, 95}},
       {"Videos", "Movies", "Clips", "Series", "Season 1", "Camcorder", "Home Video", "Trailers"}},
      {20,
       {{"doc", 25, 14, 8, S::kWords, 15},
        {"pdf", 20, 15, 9, S::kWords, 10},
        {"xls", 12, 14, 8, S::kWords, 15},
        {"txt", 20, 8, 10, S::kWords, 20},
        {"rtf", 5, 12, 8, S::kWords, 10},
        {"ppt", 6, 18, 8, S::kWords, 10},
        {"docx", 6, 13, 7, S::kWords, 0},
        {"", 3, 8, 8, S::kBare, 0}},
       {"Documents", "Letters", "Invoices", "Tax", "Work", "Reports", "School", "Manuals",
        "Recipes", "Insurance", "Bank", "CV"}},
      {12,
       {{"exe", 20, 15, 10, S::kSystem, 60},
        {"dll", 25, 15, 9, S::kSystem, 60},
        {"ini", 8, 7, 6, S::kSystem, 50},
        {"hlp", 4, 15, 6, S::kSystem, 60},
        {"cab", 6, 20, 6, S::kSystem, 60},
        {"sys", 4, 13, 6, S::kSystem, 80},
        {"dat", 8, 10, 14, S::kSystem, 40},
        {"inf", 5, 10, 5, S::kSystem, 60},
        {"txt", 5, 9, 6, S::kWords, 40}},
       {"Program Files", "Setup", "Drivers", "Tools", "Utilities", "Games", "Install", "Patches",
        "System", "Fonts", "Windows"}},
      {10,
       {{"c", 20, 10, 8, S::kCode, 0},
        {"h", 20, 9, 7, S::kCode, 0},
        {"cpp", 15, 11, 8, S::kCode, 0},
        {"o", 5, 11, 8, S::kCode, 0},
        {"", 10, 9, 9, S::kBare, 0},
        {"mak", 3, 9, 5, S::kCode, 20},
        {"py", 5, 10, 7, S::kCode, 0},
        {"java", 5, 11, 7, S::kCode, 0},
        {"pas", 3, 11, 7, S::kCode, 30},
        {"txt", 5, 9, 6, S::kWords, 10}},
       {"src", "include", "lib", "bin", "build", "tests", "docs", "Projects", "scripts", "old",
        "contrib", "examples"}},
      {6,
       {{"htm", 20, 10, 8, S::kWords, 20},
        {"html", 15, 10, 8, S::kWords, 0},
        {"css", 8, 10, 5, S::kCode, 0},
        {"js", 10, 10, 7, S::kCode, 0},
        {"gif", 20, 8, 8, S::kWords, 15},
        {"jpg", 15, 13, 7, S::kWords, 15},
        {"png", 10, 10, 8, S::kWords, 5},
        {"php", 5, 10, 7, S::kCode, 0}},
       {"www", "htdocs", "images", "css", "js", "Website", "Homepage", "Bookmarks", "Saved Pages"}},
      {8,
       {{"zip", 30, 16, 12, S::kWords, 20},
        {"rar", 20, 18, 10, S::kWords, 10},
        {"7z", 8, 18, 10, S::kWords, 0},
        {"iso", 8, 28, 3, S::kWords, 20},
        {"gz", 8, 14, 10, S::kCode, 0},
        {"tar", 4, 18, 8, S::kCode, 0},
        {"bak", 10, 12, 10, S::kWords, 40},
        {"tmp", 5, 10, 8, S::kSystem, 60}},
       {"Backup", "Archive", "Old", "Downloads", "ISO", "Misc", "Temp", "Incoming", "To sort",
        "Stuff"}},
  };
  // The table leaves TotalWeight at 0. Without this sum PickExt would draw 0 each time and return
  // the first extension of the group.
  for (Group& group : groups) {
    for (const ExtProfile& ext : group.Exts) group.TotalWeight += ext.Weight;
  }
  return groups;
}

// The stated size must match the number of words here and in the arrays below: Pick draws over the
// whole array, and a size too large would leave empty names at the end.
constexpr std::array<std::string_view, 56> kWords = {
    "report",   "letter", "invoice",   "notes",  "summary", "budget",  "plan",     "minutes",
    "contract", "offer",  "agenda",    "draft",  "final",   "cv",      "photo",    "list",
    "todo",     "readme", "manual",    "guide",  "setup",   "install", "order",    "receipt",
    "tax",      "bank",   "holiday",   "party",  "meeting", "project", "schedule", "address",
    "recipes",  "travel", "insurance", "car",    "house",   "garden",  "school",   "work",
    "old",      "new",    "copy",      "backup", "data",    "config",  "test",     "sample",
    "index",    "main",   "help",      "about",  "news",    "game",    "scan",     "map"};

constexpr std::array<std::string_view, 40> kTitleWords = {
    "Love",  "Night",   "Blue",    "River",   "Dance",  "Heart",     "Road",     "Summer",
    "Rain",  "Home",    "Light",   "Dream",   "Fire",   "Song",      "Time",     "Little",
    "Girl",  "Morning", "Star",    "Moon",    "Sweet",  "Wild",      "Train",    "City",
    "Ocean", "Gold",    "Sky",     "Hold On", "My Way", "Your Eyes", "The End",  "Away",
    "Back",  "Again",   "Forever", "Tonight", "Shadow", "Angel",     "Paradise", "Highway"};

// Two or three characters each. The kSystem style relies on this for its name length, and on no
// entry being empty when it capitalises the first character.
constexpr std::array<std::string_view, 34> kSyllables = {
    "win", "sys", "set", "up",  "net", "drv", "mss", "vb",  "run", "ctl", "cfg", "dat",
    "ins", "kb",  "mf",  "ole", "aut", "usr", "gdi", "krn", "com", "dlg", "mci", "snd",
    "vid", "prn", "32",  "16",  "ex",  "lib", "hlp", "ui",  "msg", "io"};

constexpr std::array<std::string_view, 40> kCodeWords = {
    "main",   "util",  "utils", "config", "parser", "lexer",  "list",   "hash",
    "table",  "io",    "file",  "string", "buffer", "window", "dialog", "test",
    "common", "types", "defs",  "memory", "net",    "socket", "server", "client",
    "log",    "error", "math",  "vector", "matrix", "image",  "sound",  "timer",
    "input",  "app",   "core",  "array",  "tree",   "queue",  "stack",  "map"};

// Used exactly as spelt: the folder's upper-case habit is not applied to names of the kBare style.
constexpr std::array<std::string_view, 16> kBareNames = {
    "README", "Makefile",  "LICENSE",   "COPYING", "INSTALL", "CHANGES", "TODO",     "AUTHORS",
    "NEWS",   "configure", "ChangeLog", "THANKS",  "BUGS",    "HISTORY", "Doxyfile", "MANIFEST"};

// Four characters each, so that with a four-digit number the name has eight, as in DSC00042.
constexpr std::array<std::string_view, 6> kCameraPrefixes = {"DSC0", "IMG_", "P101",
                                                             "PICT", "DSCN", "CIMG"};

void AppendUpper(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(UpperAscii(c));
}

void AppendCapitalised(std::string& out, std::string_view word) {
  // Guards word[0], which an empty view does not have.
  if (word.empty()) return;
  out.push_back(UpperAscii(word[0]));
  out.append(word.substr(1));
}

// `value` in decimal, zero-padded to `width` digits.
void AppendNumber(std::string& out, std::uint64_t value, int width = 1) {
  // Room enough: the largest 64-bit value has 20 decimal digits.
  char digits[24];
  int n = 0;
  // Digits come out lowest first and are appended in reverse below. The test sits at the end so
  // that 0 still yields one digit.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // The width is a minimum, never a cut: 7 at width 4 becomes 0007, while 12345 keeps its five
  // digits.
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
}

// Days since 1970-01-01 to a calendar date (integer only, proleptic Gregorian).
void CivilFromDays(std::int64_t days, std::uint16_t& year, std::uint16_t& month,
                   std::uint16_t& day) {
  // Moves day 0 to 1 March of year 0. With years starting in March the leap day comes last, so it
  // does not disturb the month arithmetic.
  days += 719468;
  // The calendar repeats every 400 years, or 146097 days. Plain division is right only while the
  // shifted count is not negative, which holds for the days Stamp passes.
  const std::int64_t era = days / 146097;
  const std::int64_t doe = days - era * 146097;
  // Takes out the leap days before dividing by 365. For day 10227 the shifted count is 729695, era
  // is 4 and doe is 145307, so yoe is (145307 - 99 + 3 - 0) / 365 = 397.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March run in a five-month pattern of 153 days. In the same example doy is
  // 306, so mp is 1532 / 153 = 10 and d is 306 - 306 + 1 = 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Turns March-based months into calendar ones: 0 to 9 become March to December, 10 and 11 become
  // January and February.
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year: 397 + 1600 + 1 = 1998, which makes day
  // 10227 the first of January 1998.
  year = static_cast<std::uint16_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  month = static_cast<std::uint16_t>(m);
  day = static_cast<std::uint16_t>(d);
}

// Floor for file dates, since DOS stamps start in 1980. With the present constants it is not
// reached: the earliest day drawn is 10227 - 1499 = 8728.
constexpr std::int64_t kFirstDay = 3653;   // 1980-01-02
constexpr std::int64_t kBurnFrom = 10227;  // 1998-01-01
constexpr std::int64_t kBurnTo = 15339;    // 2011-12-31
// From this depth on a folder keeps its whole budget of files, which bounds the recursion. The
// occasional empty folder can still be nested deeper.
constexpr std::uint32_t kMaxDepth = 10;
// Calls come at 65536, 131072 and so on, so a smaller catalogue reports no progress at all.
constexpr std::uint32_t kProgressEvery = 1u << 16;

// Holds references to the options, the builder and the counts, so these must outlive it. Run adds
// its discs to whatever the builder already holds.
class Generator {
 public:
  Generator(const SynthOptions& options, writer::DataSetBuilder& out, SynthCounts& counts)
      : options_(options), rng_(options.Seed), out_(out), counts_(counts), groups_(MakeGroups()) {
    for (const Group& group : groups_) groupWeight_ += group.Weight;
  }

  void Run() {
    // Keeps the divisions below from dividing by zero when Discs is 0.
    const std::uint32_t discs = std::max<std::uint32_t>(options_.Discs, 1);
    // The remainder goes to the first discs, one file each: 10 files on 3 discs give 4, 3 and 3.
    // With fewer files than discs the last ones stay without files.
    const std::uint64_t perDisc = options_.Files / discs;
    const std::uint64_t extra = options_.Files % discs;
    for (std::uint32_t disc = 0; disc < discs; ++disc) {
      std::string label = "DISC";
      AppendNumber(label, disc + 1, 4);
      out_.Disc(true, 0, std::vector<std::uint8_t>(label.begin(), label.end()));
      ++counts_.Discs;
      // Must come before Contents, whose files take their stamps from it. The + 1 makes the last
      // day a possible result.
      burnDay_ = kBurnFrom + rng_.Below(static_cast<std::uint32_t>(kBurnTo - kBurnFrom + 1));
      Contents(perDisc + (disc < extra ? 1 : 0), 0, PickGroup());
      out_.EndDisc();
    }
  }

 private:
  std::uint32_t PickGroup() {
    // A draw below the total is reduced by each weight passed until it fits. With the table above,
    // 25 passes the first group (20), leaves 5, and 5 < 18 selects index 1.
    std::uint32_t r = rng_.Below(groupWeight_);
    for (std::uint32_t i = 0; i < groups_.size(); ++i) {
      if (r < groups_[i].Weight) return i;
      r -= groups_[i].Weight;
    }
    // Not reached while groupWeight_ equals the sum of the weights.
    return 0;
  }

  // The same walk as PickGroup, over the extensions of one group. The reference points into
  // groups_, which does not change after construction.
  const ExtProfile& PickExt(const Group& group) {
    std::uint32_t r = rng_.Below(group.TotalWeight);
    for (const ExtProfile& ext : group.Exts) {
      if (r < ext.Weight) return ext;
      r -= ext.Weight;
    }
    return group.Exts.front();
  }

  // One folder's (or the disc root's) files and subfolders: exactly `budget`
  // files in all, a few here and the rest split over the subfolders.
  void Contents(std::uint64_t budget, std::uint32_t depth, std::uint32_t group) {
    // Up to 12 files stay together in one folder. A larger budget leaves between 0 and 48 files
    // here (or up to the budget, if that is smaller), so a folder may hold nothing but subfolders.
    std::uint64_t here = budget;
    if (depth < kMaxDepth && budget > 12) {
      here = rng_.Below(static_cast<std::uint32_t>(std::min<std::uint64_t>(budget, 48)) + 1);
    }
    std::uint64_t rest = budget - here;

    std::vector<std::uint64_t> parts;
    if (rest > 0) {
      // One to seven subfolders, and no more than there are files left to hand out.
      const auto k = 1 + rng_.Below(static_cast<std::uint32_t>(std::min<std::uint64_t>(rest, 7)));
      std::vector<std::uint32_t> weights(k);
      std::uint64_t sum = 0;
      // Weights start at 1, so the sum used as divisor cannot be 0.
      for (auto& w : weights) sum += (w = 1 + rng_.Below(100));
      std::uint64_t given = 0;
      for (std::uint32_t i = 0; i < k; ++i) {
        // The shares are rounded down and the last folder takes what is left, so they add up to
        // exactly rest: 10 files with equal weights over three folders give 3, 3 and 4. A small
        // weight can round to 0 files.
        const std::uint64_t part = i + 1 == k ? rest - given : rest * weights[i] / sum;
        parts.push_back(part);
        given += part;
      }
    }
    if (depth > 0 && rng_.Percent(2)) parts.push_back(0);  // now and then an empty folder

    std::vector<std::string> siblings;
    for (const std::uint64_t part : parts) {
      // Most subfolders keep their parent's kind, so related folders cluster; the others draw
      // afresh and may land on the same kind again.
      const std::uint32_t sub = rng_.Percent(70) ? group : PickGroup();
      std::string name = FolderName(sub);
      const std::size_t base = name.size();
      // Makes names unique within the parent: a second Jazz becomes Jazz (2), a third Jazz (3). At
      // most eight siblings exist, so a linear search is enough.
      for (int n = 2; std::find(siblings.begin(), siblings.end(), name) != siblings.end(); ++n) {
        // Drops the suffix of the previous try; otherwise the name would grow into Jazz (2) (3).
        name.resize(base);
        name += " (";
        AppendNumber(name, static_cast<std::uint64_t>(n));
        name += ")";
      }
      siblings.push_back(name);
      out_.Folder(name);
      ++counts_.Folders;
      // Everything inside the folder has to be written between Folder and EndFolder, so the
      // recursion sits between the two calls.
      Contents(part, depth + 1, sub);
      out_.EndFolder();
    }

    // This folder's own files follow its subfolders in the output.
    Files(here, group);
  }

  std::string FolderName(std::uint32_t group) {
    const auto& names = groups_[group].FolderNames;
    std::string name(names[rng_.Below(static_cast<std::uint32_t>(names.size()))]);
    if (rng_.Percent(25)) {
      name += ' ';
      // Years 1996 to 2011.
      AppendNumber(name, 1996 + rng_.Below(16));
    }
    return name;
  }

  void Files(std::uint64_t count, std::uint32_t groupIndex) {
    // Leaves before any draw is made, so an empty folder does not advance the generator here.
    if (count == 0) return;
    // Traits shared by the files of one folder: one camera, one album, one case habit.
    const std::uint32_t upperDraw = rng_.Below(100);
    const std::string_view camera = rng_.Pick(kCameraPrefixes);
    std::uint32_t photo = 1 + rng_.Below(8000);
    std::uint32_t track = 1;
    const Group& home = groups_[groupIndex];

    for (std::uint64_t i = 0; i < count; ++i) {
      // One file in five is drawn from any kind, the folder's own included. File names, unlike
      // folder names, are not checked for duplicates.
      const Group& group = rng_.Percent(80) ? home : groups_[PickGroup()];
      const ExtProfile& ext = PickExt(group);
      // One draw for the whole folder is held against each extension's own percentage, so an
      // extension looks alike throughout. In a photo folder a draw of 30 puts jpg (45) in upper
      // case and leaves png (5) in lower case.
      bool upper = upperDraw < ext.UpperPercent;
      if (rng_.Percent(3)) upper = !upper;  // the odd file renamed by hand

      name_.clear();
      switch (ext.NameStyle) {
        case Style::kCamera:
          name_.append(camera);
          // The counter wraps from 9999 to 0000, which keeps the number at four digits.
          AppendNumber(name_, photo++ % 10000, 4);
          break;
        case Style::kTrack:
          AppendNumber(name_, track++, 2);
          name_ += " - ";
          AppendTitle();
          break;
        case Style::kTitle:
          AppendTitle();
          if (rng_.Percent(30)) {
            name_ += " (";
            AppendNumber(name_, 1960 + rng_.Below(50));
            name_ += ')';
          }
          break;
        case Style::kWords:
          AppendWords();
          break;
        case Style::kSystem: {
          const std::size_t start = name_.size();
          const std::uint32_t parts = 2 + rng_.Below(2);
          // A third syllable is added only while the name is shorter than six characters. Two
          // syllables give at most six, and five plus three is eight, so names run from four to
          // eight characters.
          for (std::uint32_t p = 0; p < parts && name_.size() - start < 6; ++p) {
            name_.append(rng_.Pick(kSyllables));
          }
          // In this style the case habit covers the name as well as the extension. The draw for a
          // capital first letter is made only when the name is not in upper case.
          if (upper) {
            for (std::size_t c = start; c < name_.size(); ++c) name_[c] = UpperAscii(name_[c]);
          } else if (rng_.Percent(50)) {
            name_[start] = UpperAscii(name_[start]);
          }
          break;
        }
        case Style::kCode:
          name_.append(rng_.Pick(kCodeWords));
          if (rng_.Percent(30)) {
            name_ += '_';
            name_.append(rng_.Pick(kCodeWords));
          }
          break;
        case Style::kBare:
          name_.append(rng_.Pick(kBareNames));
          break;
      }
      // Names without an extension get no trailing dot either.
      if (!ext.Ext.empty()) {
        name_ += '.';
        if (upper) {
          AppendUpper(name_, ext.Ext);
        } else {
          name_.append(ext.Ext);
        }
      }

      out_.File(name_, Size(ext), Stamp());
      // The count runs over all discs and is raised before the test, so the callback sees the
      // current file included. The final total is reported only when it happens to be a multiple
      // of the interval.
      if (++counts_.Files % kProgressEvery == 0 && options_.Progress) {
        options_.Progress(counts_.Files);
      }
    }
  }

  void AppendTitle() {
    // One to three entries; some entries, such as Hold On, are themselves two words.
    const std::uint32_t words = 1 + rng_.Below(3);
    for (std::uint32_t w = 0; w < words; ++w) {
      if (w > 0) name_ += ' ';
      name_.append(rng_.Pick(kTitleWords));
    }
  }

  void AppendWords() {
    // Six equally likely forms, for example report_final, Report final, plan-2003, Plan 2003-04
    // and plan07, besides a single word.
    switch (rng_.Below(6)) {
      case 0:
        name_.append(rng_.Pick(kWords));
        break;
      case 1:
        name_.append(rng_.Pick(kWords));
        name_ += '_';
        name_.append(rng_.Pick(kWords));
        break;
      case 2:
        AppendCapitalised(name_, rng_.Pick(kWords));
        name_ += ' ';
        name_.append(rng_.Pick(kWords));
        break;
      case 3:
        name_.append(rng_.Pick(kWords));
        name_ += '-';
        AppendNumber(name_, 1996 + rng_.Below(16));
        break;
      case 4:
        AppendCapitalised(name_, rng_.Pick(kWords));
        name_ += ' ';
        AppendNumber(name_, 1996 + rng_.Below(16));
        name_ += '-';
        AppendNumber(name_, 1 + rng_.Below(12), 2);
        break;
      default:
        name_.append(rng_.Pick(kWords));
        AppendNumber(name_, rng_.Below(100), 2);
        break;
    }
  }

  std::uint32_t Size(const ExtProfile& ext) {
    if (rng_.Percent(1)) return 0;  // empty files exist everywhere
    // Keeps Flips random bits of one draw; the number of ones among them is the number of heads.
    const std::uint64_t flips = rng_.Next() & ((1ull << ext.Flips) - 1);
    // The cap at 31 keeps the size within 32 bits, whatever LowBits and Flips add up to.
    const std::uint32_t bits =
        std::min<std::uint32_t>(ext.LowBits + static_cast<std::uint32_t>(std::popcount(flips)), 31);
    const std::uint64_t low = 1ull << bits;
    // The top bit is fixed and the bits below it are random. With LowBits 19 and two heads the
    // size lies from 2 MiB to just under 4 MiB.
    return static_cast<std::uint32_t>(low | (rng_.Next() & (low - 1)));
  }

  std::int32_t Stamp() {
    // Files are older than the disc they were burnt on, mostly by months.
    const std::int64_t day = std::max(kFirstDay, burnDay_ - std::int64_t{rng_.Below(1500)});
    platform::CalendarTime time{};
    CivilFromDays(day, time.Year, time.Month, time.Day);
    // Hours 7 to 23, so no file is stamped in the small hours.
    time.Hour = static_cast<std::uint16_t>(7 + rng_.Below(17));
    time.Minute = static_cast<std::uint16_t>(rng_.Below(60));
    time.Second = static_cast<std::uint16_t>(rng_.Below(60));
    return static_cast<std::int32_t>(SystemTimeToDosStamp(time));
  }

  const SynthOptions& options_;
  Rng rng_;
  writer::DataSetBuilder& out_;
  SynthCounts& counts_;
  std::vector<Group> groups_;
  // Sum of the group weights, built up in the constructor; PickGroup draws below it.
  std::uint32_t groupWeight_ = 0;
  // Run sets this anew for each disc before any stamp is made.
  std::int64_t burnDay_ = kBurnFrom;
  std::string name_;  // reused for every file name
};

}  // namespace

std::vector<std::uint8_t> SynthCatalogue(const SynthOptions& options, SynthCounts* counts) {
  // Counted locally and copied at the end, so the caller's counts are replaced, not added to.
  SynthCounts made;
  writer::DataSetBuilder builder;  // default header: fixed stamps, so the bytes are repeatable
  // The builder and the counts are declared first because the temporary generator refers to both
  // while it runs.
  Generator(options, builder, made).Run();
  if (counts != nullptr) *counts = made;
  return builder.Take();
}

}  // namespace kvb::synth
