// Writes the seed corpora of the fuzz targets: data sets made by our own
// writer (sound ones, cut ones, damaged tags, deep nesting, long names, disc
// spans of every kind, refused headers) and the bundled examples, each behind
// a few option prefixes; pairs of data sets for the comparisons across
// catalogues; disc data with facts; masks with names for the match filter;
// name patterns with names; and row values.
//
//   make_corpus OUT_DIR [EXAMPLE.kvb ...]
//
// Replaces OUT_DIR/search, stats, match, index, across, discfacts, pattern and rows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "store/kvb32.h"
#include "store/kvb_discfacts.h"
#include "writer/kvbwriter.h"

namespace kvb::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using writer::DataSetBuilder;
using writer::HeaderSpec;

constexpr std::int32_t kStamp2004 = 0x30CF6DAF;
constexpr std::int32_t kStamp2050 = static_cast<std::int32_t>(0xE4CF6DAF);  // top bit set

struct Named {
  std::string Name;
  Bytes Data;
};

// ---- Data sets ------------------------------------------------------------------

// A disc's data holding its name and facts, as our writer keeps them.
Bytes DiscDataWithFacts(std::string_view name, std::string label, std::string folder) {
  Bytes data(kDiscDataSize, 0);
  TKvbDiscFacts facts;
  facts.Catalogued = kStamp2004;
  facts.Capacity = 700'000'000;
  facts.Free = 12'345;
  facts.Label = std::move(label);
  facts.Folder = std::move(folder);
  KvbPutDiscData(data.data(), name, &facts);
  return data;
}

// Two discs: the worked walk's disc (Docs holding a.txt), and one with nested
// folders, files directly on the disc, extremes of size and stamp, and
// extensions that share or cut keys.
Bytes Sound() {
  DataSetBuilder b;
  b.Disc();
  b.Folder("Docs");
  b.File("a.txt", 10);
  b.EndFolder();
  b.EndDisc();

  b.Disc(true, 0, {'B', 'A', 'C', 'K', 'U', 'P'});
  b.File("readme", 0, kStamp2004, "top level");
  b.Folder("Music");
  b.Folder("Album");
  b.File("01 - Intro.mp3", 3'500'000, kStamp2004);
  b.File("02 - Song.MP3", 4'200'000, kStamp2004 + 1);
  b.File("cover.jpeg", 80'000, kStamp2050);
  b.EndFolder();
  b.File("x.torrent", 4294967295u, -1);
  b.File("y.TORRX", 2, 0);
  b.File("page.htm", 3);
  b.File("page.HTML", 4);
  b.File("trailing.", 5);
  b.File(".profile", 6);
  b.File("dir.d\\file", 7);
  b.File("c:name", 8);
  b.EndFolder();
  b.Folder("New Folder");
  b.EndFolder();
  b.EndDisc();
  return b.Take();
}

// The sound set as a later catalogue of the same discs: a file changed, one
// moved, one removed, one added, a folder added, and a disc named with facts.
Bytes SoundLater() {
  DataSetBuilder b;
  b.Disc();
  b.Folder("Docs");
  b.File("a.txt", 11);
  b.File("added.txt", 1);
  b.EndFolder();
  b.EndDisc();

  b.Disc(true, 0, DiscDataWithFacts("BACKUP", "LABEL", "/media/backup"));
  b.File("readme", 0, kStamp2004, "top level");
  b.File("01 - Intro.mp3", 3'500'000, kStamp2004);
  b.Folder("Music");
  b.Folder("Album");
  b.File("02 - Song.MP3", 4'200'000, kStamp2004 + 1);
  b.EndFolder();
  b.File("x.torrent", 4294967295u, -1);
  b.File("y.torrx", 2, 0);
  b.File("page.htm", 3);
  b.EndFolder();
  b.Folder("New Folder");
  b.Folder("Inner");
  b.EndFolder();
  b.EndFolder();
  b.EndDisc();
  return b.Take();
}

// A folder left open at the end, a file directly after the header, end marks without their openers.
Bytes Unbalanced() {
  DataSetBuilder b;
  b.File("lonely.txt", 1);
  b.EndFolder();
  b.Disc();
  b.Folder("open");
  b.File("inside.doc", 2);
  b.EndDisc();
  b.EndDisc();
  b.Folder("after");
  b.File("deep.c", 3);
  return b.Take();
}

// Record tags that are no tags (0, 1, 7, 255) in the middle of a walk.
std::vector<Named> DamagedTags() {
  std::vector<Named> sets;
  for (const std::uint8_t bad : {0, 1, 7, 255}) {
    DataSetBuilder b;
    b.Disc();
    b.Folder("Photos");
    b.File("IMG_0001.JPG", 1'400'000);
    b.Byte(bad);
    b.File("IMG_0002.JPG", 1'500'000);
    b.EndFolder();
    b.EndDisc();
    sets.push_back({"damaged-tag-" + std::to_string(bad), b.Take()});
  }
  DataSetBuilder first;
  first.Byte(0);
  first.Disc();
  first.EndDisc();
  sets.push_back({"damaged-first-record", first.Take()});
  return sets;
}

// Deeper than the 64 entries of the search's stack, closed and left open.
std::vector<Named> DeepNesting() {
  std::vector<Named> sets;
  for (const bool closed : {true, false}) {
    DataSetBuilder b;
    b.Disc();
    constexpr int kDepth = 70;
    for (int i = 0; i < kDepth; ++i) {
      b.Folder("level" + std::to_string(i));
      if (i % 10 == 9) b.File("file" + std::to_string(i) + ".dat", static_cast<std::uint32_t>(i));
    }
    if (closed) {
      for (int i = 0; i < kDepth; ++i) b.EndFolder();
      b.EndDisc();
      b.Disc();
      b.File("second.txt", 1);
      b.EndDisc();
    }
    sets.push_back({closed ? "deep-closed" : "deep-open", b.Take()});
  }
  return sets;
}

// Names of 300 and 65535 bytes, a zero byte inside a name, letters beyond ASCII.
Bytes LongNames() {
  DataSetBuilder b;
  b.Disc();
  b.Folder(std::string(300, 'F'));
  b.File(std::string(300, 'n') + ".long", 300, kStamp2004, std::string(300, 'x'));
  b.File(std::string(65535, 'a'), 65535);
  b.File(std::string("zero\0inside.txt", 15), 15, kStamp2004, std::string("ex\0tra", 6));
  b.File("\xC4rger.\xE4xt", 9);
  b.File("", 0);
  b.EndFolder();
  b.EndDisc();
  return b.Take();
}

// Disc spans: not recorded, right, and bogus (into the disc's own record, just
// past it, into a folder, past the end, wrapping past 4 GiB).
std::vector<Named> DiscSpans() {
  std::vector<Named> sets;
  const std::pair<const char*, std::uint32_t> spans[] = {
      {"zero", 0},        {"inside-record", 10},    {"just-after-record", kDiscRecordSize},
      {"into-folder", 0}, {"past-end", 0x7FFFFFFF}, {"wrapping", 0xFFFFFFF0},
  };
  for (const auto& [name, span] : spans) {
    DataSetBuilder b;
    const bool intoFolder = std::strcmp(name, "into-folder") == 0;
    b.Disc(false, intoFolder ? kDiscRecordSize + 7 : span);  // lands on Sub
    b.Folder("Docs");
    b.Folder("Sub");
    b.File("a.txt", 1);
    b.EndFolder();
    b.EndFolder();
    b.EndDisc();
    b.Disc();  // the right span
    b.File("b.txt", 2);
    b.EndDisc();
    sets.push_back({std::string("span-") + name, b.Take()});
  }
  return sets;
}

// Headers: locked, wrong version, the earlier format, too short, no records.
std::vector<Named> Headers() {
  std::vector<Named> sets;
  HeaderSpec locked;
  locked.LockText = "in use";
  DataSetBuilder lockedSet(locked);
  lockedSet.Disc();
  lockedSet.File("a.txt", 1);
  lockedSet.EndDisc();
  sets.push_back({"header-locked", lockedSet.Take()});

  HeaderSpec version;
  version.Version = 0x00040000;
  sets.push_back({"header-version-4", DataSetBuilder(version).Take()});

  Bytes earlier(kHeaderSize, 0);
  std::memcpy(earlier.data(), kEarlierFormat, sizeof kEarlierFormat);
  sets.push_back({"header-earlier-format", earlier});

  Bytes earlierNoZero = earlier;
  earlierNoZero[sizeof kEarlierFormat - 1] = ' ';
  sets.push_back({"header-earlier-text-only", earlierNoZero});

  sets.push_back({"header-only", DataSetBuilder().Take()});
  Bytes shortHeader = DataSetBuilder().Take();
  shortHeader.resize(100);
  sets.push_back({"header-short", shortHeader});
  sets.push_back({"empty", Bytes{}});
  return sets;
}

std::vector<Named> DataSets(const std::vector<std::string>& examples) {
  std::vector<Named> sets;
  sets.push_back({"sound", Sound()});
  const Bytes sound = Sound();
  // Cut inside the first disc body, inside a name, inside the size, just after a name.
  for (const std::uint32_t cut : {300u, 425u, 436u, 437u, 444u, 450u}) {
    sets.push_back({"cut-" + std::to_string(cut), Bytes(sound.begin(), sound.begin() + cut)});
  }
  sets.push_back({"later", SoundLater()});
  sets.push_back({"unbalanced", Unbalanced()});
  for (auto& set : DamagedTags()) sets.push_back(std::move(set));
  for (auto& set : DeepNesting()) sets.push_back(std::move(set));
  sets.push_back({"long-names", LongNames()});
  for (auto& set : DiscSpans()) sets.push_back(std::move(set));
  for (auto& set : Headers()) sets.push_back(std::move(set));
  for (const std::string& path : examples) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sets.push_back({"example-" + std::filesystem::path(path).stem().string(), std::move(bytes)});
  }
  return sets;
}

// ---- Option prefixes ------------------------------------------------------------

// In the order fuzz_search reads them.
struct SearchPrefix {
  const char* Name;
  std::uint8_t Flags;
  std::uint8_t StartMode;  // 0 first record, 1 below the header, 2 inside the stream, 3 as is
  std::uint32_t Start;
  bool Filter;
  std::uint16_t FilterFlags;
  std::uint32_t Size;
  std::int32_t Date;
  std::uint8_t KeepPattern;
  std::uint8_t Misc;  // 1 resume, 2 free the last item, 4 statistics mid-walk, 8 second walk
  std::uint8_t SecondFlags;
  const char* Mask;
};

constexpr SearchPrefix kSearchPrefixes[] = {
    {"plain", 0, 0, 0, false, 0, 0, 0, 0, 0, 0, ""},
    {"discs-skip", SF_NO_FOLDERS | SF_NO_FILES | SF_END_MARKS, 0, 0, false, 0, 0, 0, 0, 0, 0, ""},
    {"one-level-keep", SF_ONE_LEVEL | SF_END_MARKS | SF_KEEP_ITEM, 0, 0, false, 0, 0, 0, 0x55,
     1 | 2 | 8, SF_ONE_LEVEL, ""},
    {"filter", SF_END_MARKS, 1, 17, true, MF_NAME | MF_SIZE_ABOVE | MF_DATE_AFTER, 2, 0, 0, 4 | 8,
     0, "*.txt"},
    {"inside", SF_NO_DISCS | SF_KEEP_ITEM, 2, 165, true, MF_CASE | MF_EXACT, 0, 0, 0xFF, 1, 0,
     "a.txt"},
};

Bytes WithSearchPrefix(const SearchPrefix& p, const Bytes& dataSet) {
  OptionWriter w;
  w.Byte(p.Flags).Byte(p.StartMode).U32(p.Start).Byte(p.Filter ? 1 : 0).U16(p.FilterFlags);
  w.U32(p.Size).U32(static_cast<std::uint32_t>(p.Date)).Byte(p.KeepPattern).Byte(p.Misc);
  w.Byte(p.SecondFlags).Text(p.Mask);
  return w.Before(dataSet);
}

// In the order fuzz_stats reads them: separator choice, a size, a double, a
// float, a mantissa and a binary exponent.
template <typename T>
void PutValue(OptionWriter& w, T value) {
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  for (const unsigned char b : bytes) w.Byte(b);
}

Bytes WithStatsPrefix(std::uint8_t separator, std::int64_t size, double real, float ratio,
                      std::uint64_t mantissa, std::int16_t exponent, const Bytes& dataSet) {
  OptionWriter w;
  w.Byte(separator);
  PutValue(w, size);
  PutValue(w, real);
  PutValue(w, ratio);
  PutValue(w, mantissa);
  PutValue(w, exponent);
  return w.Before(dataSet);
}

// ---- Match inputs ---------------------------------------------------------------

// The integers fuzz_match reads from the end (most significant byte first, as
// FuzzedDataProvider takes them), then the mask text and the name.
Bytes MatchInput(const std::string& mask, const std::string& name, std::uint16_t flags,
                 std::uint32_t size = 0, std::int32_t date = 0, std::uint32_t fileSize = 0,
                 std::int32_t fileStamp = 0) {
  Bytes consumed;
  auto put = [&consumed](std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
      consumed.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(flags, 2);
  put(size, 4);
  put(static_cast<std::uint32_t>(date), 4);
  put(fileSize, 4);
  put(static_cast<std::uint32_t>(fileStamp), 4);
  put(0x5A5A5A5A5A5A5A5Aull, 8);  // which letters change case

  Bytes input;
  for (const char c : mask) {
    if (c == '\\') input.push_back('\\');
    input.push_back(static_cast<std::uint8_t>(c));
  }
  input.push_back('\\');
  input.push_back('E');
  input.insert(input.end(), name.begin(), name.end());
  input.insert(input.end(), consumed.rbegin(), consumed.rend());
  return input;
}

std::vector<Named> MatchInputs() {
  struct Case {
    const char* Mask;
    const char* Name;
    std::uint16_t Flags;
  };
  const Case cases[] = {
      {"", "ANY NAME", 0},
      {"*", "ANY NAME", 0},
      {"**", "ANY NAME", 0},
      {"*DOC*", "MYDOCS.TXT", 0},
      {"*.TXT", "README.TXT", 0},
      {"*.TXT", ".TXT", 0},
      {"*.TXT", "TXT", 0},
      {"READ*", "README.TXT", 0},
      {"DOC", "MYDOCS.TXT", 0},
      {"A*C", "ABC", 0},
      {"A*C", "XA*CX", 0},
      {"*.txt", "readme.Txt", MF_NAME},
      {"*.txt", "README.TXT", MF_CASE | MF_NAME},
      {"README.TXT", "readme.txt", MF_EXACT | MF_NAME},
      {"*.TXT", "*.TXT", MF_EXACT | MF_CASE},
      {"\xE4*", "\xC4RGER", 0},
  };
  std::vector<Named> inputs;
  int i = 0;
  for (const Case& c : cases) {
    inputs.push_back({"mask-" + std::to_string(i++), MatchInput(c.Mask, c.Name, c.Flags)});
  }
  // The bounds are strict: a size equal to Size fails above, a stamp equal to Date fails after.
  inputs.push_back({"bounds-size-strict", MatchInput("", "a.txt", MF_SIZE_ABOVE, 100, 0, 100)});
  inputs.push_back(
      {"bounds-date-strict", MatchInput("", "a.txt", MF_DATE_AFTER, 0, kStamp2004, 1, kStamp2004)});
  inputs.push_back(
      {"bounds-signed", MatchInput("*.jpg", "x.JPG", MF_NAME | MF_DATE_BEFORE | MF_SIZE_BELOW,
                                   4'000'000'000u, kStamp2004, 5, kStamp2050)});
  inputs.push_back({"bounds-first-wins", MatchInput("", "b",
                                                    MF_DATE_AFTER | MF_DATE_BEFORE | MF_SIZE_ABOVE |
                                                        MF_SIZE_BELOW | MF_SIZE_EQ,
                                                    10, 5, 11, 6)});
  inputs.push_back({"zero-in-name", MatchInput("*IN*", std::string("zero\0inside", 11), 0)});
  return inputs;
}

// ---- Index, across, disc facts ---------------------------------------------------

// In the order fuzz_index reads them: held as a copy, every how many nodes.
Bytes WithIndexPrefix(bool copy, std::uint8_t every, const Bytes& dataSet) {
  OptionWriter w;
  w.Byte(copy ? 1 : 0).Byte(every);
  return w.Before(dataSet);
}

// In the order fuzz_across reads them: where the second data set starts, the
// key hash, the smallest size, the load flags, the key rules, their smallest
// size and whether discs pair by number.
Bytes AcrossInput(const Bytes& first, const Bytes& second, std::uint8_t hash,
                  std::uint8_t loadFlags, std::uint8_t ruleFlags, bool byNumber) {
  OptionWriter w;
  w.U32(static_cast<std::uint32_t>(first.size())).Byte(hash).Byte(0).Byte(loadFlags);
  w.Byte(ruleFlags).Byte(2).Byte(byNumber ? 1 : 0);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  return w.Before(both);
}

// A disc's data, then the name, label and folder to write with the numbers before them.
std::vector<Named> DiscFactsInputs() {
  std::vector<Named> inputs;
  const auto input = [](Bytes disc, std::string_view name, std::string_view label,
                        std::string_view folder, bool cut) {
    disc.resize(kDiscDataSize);
    Bytes consumed(8 + 8 + 4, 0x11);  // Free, Capacity, Catalogued from the end
    consumed.push_back(1);            // with facts
    consumed.push_back(cut ? 1 : 0);
    Bytes tail;
    for (const char c : name) {
      if (c == '\\') tail.push_back('\\');
      tail.push_back(static_cast<std::uint8_t>(c));
    }
    tail.push_back('\\');
    tail.push_back('E');
    for (const char c : label) {
      if (c == '\\') tail.push_back('\\');
      tail.push_back(static_cast<std::uint8_t>(c));
    }
    tail.push_back('\\');
    tail.push_back('E');
    tail.insert(tail.end(), folder.begin(), folder.end());
    tail.insert(tail.end(), consumed.rbegin(), consumed.rend());
    disc.insert(disc.end(), tail.begin(), tail.end());
    return disc;
  };
  inputs.push_back({"facts", input(DiscDataWithFacts("Holiday 2004", "HOLIDAY", "/media/cdrom"),
                                   "Holiday 2004", "HOLIDAY", "/media/cdrom", false)});
  inputs.push_back(
      {"long-folder",
       input(DiscDataWithFacts(std::string(100, 'N'), "L", std::string(200, 'f')),
             std::string(130, 'N'), std::string(40, 'l'), std::string(200, 'f'), true)});
  Bytes named(kDiscDataSize, 0);
  std::memcpy(named.data(), "Only a name", 11);
  inputs.push_back({"name-only", input(named, "", "", "", false)});
  inputs.push_back({"control-name", input(Bytes(kDiscDataSize, 0),
                                          std::string("a\x01"
                                                      "b"),
                                          "", "", false)});
  return inputs;
}

// ---- Patterns and rows -------------------------------------------------------------

// Texts from the front (each ended as ConsumeRandomLengthString reads it), bytes from the end.
Bytes TextsThenTail(const std::vector<std::string>& texts, const Bytes& tail) {
  Bytes input;
  for (const std::string& text : texts) {
    for (const char c : text) {
      if (c == '\\') input.push_back('\\');
      input.push_back(static_cast<std::uint8_t>(c));
    }
    input.push_back('\\');
    input.push_back('E');
  }
  input.insert(input.end(), tail.begin(), tail.end());
  return input;
}

std::vector<Named> PatternInputs() {
  struct Case {
    const char* Pattern;
    std::uint8_t Choice;  // 1 regular expression, 2 letter case counts
    std::uint8_t Query;   // fuzz_pattern's query bits: 1 name, 2 path, 4 exact, 8 regex, 16 case
  };
  const Case cases[] = {
      {"holiday 2004", 0, 1},
      {"IMG_*.jpg", 0, 1},
      {"*.txt", 0, 1},
      {"read*", 2, 1 | 16},
      {"doc", 0, 1},
      {"a?c [a-c]x [!0-9]*", 0, 3},
      {"\"summer 2004\"", 0, 1},
      {"\\* \\? \\[", 0, 1},
      {"[z-a]", 0, 1},
      {"^IMG_[0-9]+\\.JPG$", 1, 1 | 8},
      {"(a|b)*c", 1, 1 | 8},
      {"[", 1, 1 | 8},
      {"README.TXT", 0, 1 | 4},
      {"*", 0, 1},
      {"[]a]*", 0, 1},
  };
  const std::vector<std::string> names = {
      "IMG_0001.JPG", "readme.txt",  "Holiday 2004.doc",      "abc",
      "a1cx",         "summer 2004", std::string("z\0ero", 5)};
  std::vector<Named> inputs;
  int i = 0;
  for (const Case& c : cases) {
    std::vector<std::string> texts{c.Pattern, "/Photos/"};
    texts.insert(texts.end(), names.begin(), names.end());
    Bytes tail(8, 0);         // the size condition's value
    tail.push_back(0x05);     // size and date conditions
    tail.push_back(c.Query);  // the query's bits
    Bytes flips(8, 0x5A);
    tail.insert(tail.end(), flips.begin(), flips.end());
    tail.push_back(c.Choice);
    inputs.push_back({"pattern-" + std::to_string(i++), TextsThenTail(texts, tail)});
  }
  return inputs;
}

std::vector<Named> RowInputs() {
  const std::vector<std::vector<std::string>> cases = {
      {"Docs", "Music", "a.txt", "plain", "/home/me/a.kvb", "own", "scripts", "people"},
      {"\xC4rger", "\x80\x9F", "=HYPERLINK(\"x\")", "tab\there", "caf\xC3\xA9", "line\nbreak", "-1",
       "@at"},
      {"a,b", "\"quoted\"", "", "\r", "\xFF\xFE", "\x7F", "+", "\x01"},
  };
  std::vector<Named> inputs;
  int i = 0;
  for (const auto& texts : cases) {
    Bytes tail;
    tail.push_back(static_cast<std::uint8_t>(i));                                   // folders
    for (int k = 0; k < 4; ++k) tail.push_back(0xAF);                               // stamp
    for (int k = 0; k < 8; ++k) tail.push_back(k == 7 ? 0 : 0x10);                  // size
    for (int k = 0; k < 8; ++k) tail.push_back(0x07);                               // count
    for (int k = 0; k < 11; ++k) tail.push_back(static_cast<std::uint8_t>(k + i));  // how
    inputs.push_back({"row-" + std::to_string(i++), TextsThenTail(texts, tail)});
  }
  return inputs;
}

// ---- Writing --------------------------------------------------------------------

bool WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_corpus OUT_DIR [EXAMPLE.kvb ...]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::vector<std::string> examples(argv + 2, argv + argc);
  const std::filesystem::path search = out / "search", stats = out / "stats", match = out / "match",
                              index = out / "index", across = out / "across",
                              discfacts = out / "discfacts", pattern = out / "pattern",
                              rows = out / "rows";
  for (const auto& dir : {search, stats, match, index, across, discfacts, pattern, rows}) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }

  bool ok = true;
  int written = 0;
  auto write = [&](const std::filesystem::path& path, const Bytes& bytes) {
    ok = WriteFile(path, bytes) && ok;
    ++written;
  };
  const std::vector<Named> sets = DataSets(examples);
  for (const Named& set : sets) {
    write(index / (set.Name + ".mapped"), WithIndexPrefix(false, 0, set.Data));
    write(index / (set.Name + ".copy"), WithIndexPrefix(true, 3, set.Data));
    for (const SearchPrefix& prefix : kSearchPrefixes) {
      write(search / (set.Name + "." + prefix.Name), WithSearchPrefix(prefix, set.Data));
    }
    write(stats / (set.Name + ".dot"), WithStatsPrefix(0, 1536, 0.125, 0.5f, 1, 0, set.Data));
    write(stats / (set.Name + ".comma"),
          WithStatsPrefix(1, -(std::int64_t{1} << 40), 9999999.995, 1e-3f, 0xFFFFFFFFFFFFFFFFull,
                          -70, set.Data));
  }
  for (const Named& input : MatchInputs()) write(match / input.Name, input.Data);
  // Across: the sound set against its later catalogue both ways, and against each other set.
  const Bytes sound = Sound(), later = SoundLater();
  write(across / "sound-later", AcrossInput(sound, later, 3, 2, 0, false));
  write(across / "later-sound", AcrossInput(later, sound, 0, 2 | 4 | 8, 1 | 2, true));
  write(across / "sound-sound", AcrossInput(sound, sound, 1, 0, 4 | 8, false));
  for (const Named& set : sets) {
    write(across / ("sound-" + set.Name), AcrossInput(sound, set.Data, 3, 0, 0, false));
  }
  for (const Named& input : DiscFactsInputs()) write(discfacts / input.Name, input.Data);
  for (const Named& input : PatternInputs()) write(pattern / input.Name, input.Data);
  for (const Named& input : RowInputs()) write(rows / input.Name, input.Data);

  if (!ok) {
    std::fprintf(stderr, "make_corpus: could not write every seed under %s\n", out.c_str());
    return 1;
  }
  std::printf("make_corpus: %d seeds under %s\n", written, out.c_str());
  return 0;
}

}  // namespace
}  // namespace kvb::fuzz

int main(int argc, char** argv) { return kvb::fuzz::Run(argc, argv); }
