// Statistics and the report of the input's data set: KvbGetStats against a
// plain record search over the same handle, SortExtCounts against the
// selection procedure it replaces, the report lines of ShowStats and of a
// whole run of the window's handler; and SizeToText and FixedPointText on the
// statistics and on numbers taken from the input's first bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/Unit1.h"
#include "fuzz/fuzz_common.h"
#include "stats/kvb_stats.h"
#include "stats/ptrArray.h"
#include "stats/sizetext.h"
#include "store/kvb32.h"

namespace kvb::fuzz {
namespace {

// Above this many entries the quadratic selection procedure is not run as the
// reference of SortExtCounts; the order is then only checked to descend.
constexpr std::int32_t kMostEntriesToCompareSort = 512;

// Decimal separators a user's locale may give (the last is code page 1252's middle dot).
constexpr char kSeparators[] = {'.', ',', '\'', ' ', '\xB7'};

// ---- Size texts -----------------------------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text's number with "." as separator, checked for the fixed form
// (digits, separator, two digits) or the scientific form (d[.ddd]E<exponent>,
// at most seven significant digits, no trailing zero after the separator).
long double ParseFixedPoint(const std::string& text, bool& scientific) {
  // The separator is shared state that FuzzOne sets once per input, so the text is parsed with the
  // same character it was written with.
  const char separator = DecimalSeparator();
  // An "E" alone decides the form. CheckFixedPoint handles NAN, infinities, zero and negative
  // values before calling here, so what arrives is a plain positive number.
  const std::size_t e = text.find('E');
  scientific = e != std::string::npos;
  std::string plain = text;
  const std::size_t point = text.find(separator);
  if (scientific) {
    KVB_FUZZ_CHECK(e >= 1 && text[0] >= '1' && text[0] <= '9');
    KVB_FUZZ_CHECK(e + 1 < text.size());
    for (std::size_t i = e + 1; i < text.size(); ++i) KVB_FUZZ_CHECK(IsDigit(text[i]));
    if (point != std::string::npos) {
      // The separator must follow the first digit and have at least one digit after it. "1.5E7"
      // has point 1 and e 3, while "1.E7" fails on e > 2.
      KVB_FUZZ_CHECK(point == 1 && e > 2 && text[e - 1] != '0');
      for (std::size_t i = 2; i < e; ++i) KVB_FUZZ_CHECK(IsDigit(text[i]));
      // The index of "E" counts the separator too, hence the minus one: "1.234567E8" has e 8 and
      // seven digits.
      KVB_FUZZ_CHECK(e - 1 <= 7);  // significant digits
      plain[point] = '.';
    } else {
      // Without a separator the mantissa is one digit, as in "1E7".
      KVB_FUZZ_CHECK(e == 1);
    }
  } else {
    // Exactly two characters follow the separator: "12.50" has point 2 and size 5.
    KVB_FUZZ_CHECK(point != std::string::npos && point >= 1 && point + 3 == text.size());
    KVB_FUZZ_CHECK(point == 1 || text[0] != '0');  // no leading zero
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i != point) KVB_FUZZ_CHECK(IsDigit(text[i]));
    }
    // strtold expects "." in the C locale, whichever separator the input chose.
    plain[point] = '.';
  }
  return std::strtold(plain.c_str(), nullptr);
}

// Checks one value's text by parsing it back and measuring the distance. The special cases come
// first and in this order, because ParseFixedPoint accepts only the text of a positive, finite
// number.
void CheckFixedPoint(long double value) {
  const std::string text = FixedPointText(value);
  const char separator = DecimalSeparator();
  // Negative zero also compares equal to 0, so it must give the text without a sign.
  if (value == 0) {
    KVB_FUZZ_CHECK(text == std::string("0") + separator + "00");
    return;
  }
  if (std::isnan(value)) {
    KVB_FUZZ_CHECK(text == "NAN");
    return;
  }
  if (std::isinf(value)) {
    KVB_FUZZ_CHECK(text == (value > 0 ? "INF" : "-INF"));
    return;
  }
  if (value < 0) {
    // A negative value is held only to mirror its positive counterpart; the form of that positive
    // text is not parsed here.
    KVB_FUZZ_CHECK(text == "-" + FixedPointText(-value));
    return;
  }
  bool scientific = false;
  const long double shown = ParseFixedPoint(text, scientific);
  // Two decimals, but never more than seven significant digits.
  const long double bound = std::fmax(0.0050001L, value * 5.0001e-7L);
  // This must be settled before the subtraction below, where an infinite result would exceed every
  // bound.
  if (std::isinf(shown)) {
    KVB_FUZZ_CHECK(value > LDBL_MAX / 1.000001L);  // rounded up past the largest value
  } else {
    // The bound is half a unit of the second decimal up to about 10000, then half a unit of the
    // seventh significant digit: near 1,000,000 it allows about 0.5.
    KVB_FUZZ_CHECK(std::fabs(shown - value) <= bound);
    // The scientific form from ten million on, as the text rounds.
    KVB_FUZZ_CHECK(scientific == (shown >= 1e7L));
  }
}

// Restates the choice of unit and leaves the number itself to FixedPointText, whose result is then
// checked on its own.
void CheckSizeText(std::int64_t size) {
  const std::string text = SizeToText(size);
  if (size < 0) {
    // INT64_MIN has no positive counterpart, so negating it would overflow. Its size is 2^63, and
    // divided by 2^30 that gives the 2^33 expected here.
    if (size == INT64_MIN) {
      KVB_FUZZ_CHECK(text == "-" + FixedPointText(std::ldexp(1.0L, 33)) + " Gb");
    } else {
      KVB_FUZZ_CHECK(text == "-" + SizeToText(-size));
    }
    return;
  }
  // The limit is inclusive: 1024 reads "1024 b", and 1025 is the first size shown in Kb, as "1.00
  // Kb" with a dot separator.
  if (size <= 1024) {
    KVB_FUZZ_CHECK(text == std::to_string(size) + " b");
    return;
  }
  // The comparisons are strict, so a size of exactly 2^20 stays in Kb as 1024 units, and exactly
  // 2^30 stays in Mb.
  const std::int64_t unit = size > (std::int64_t{1} << 30)   ? std::int64_t{1} << 30
                            : size > (std::int64_t{1} << 20) ? std::int64_t{1} << 20
                                                             : std::int64_t{1} << 10;
  const char* suffix = unit == (std::int64_t{1} << 30)   ? " Gb"
                       : unit == (std::int64_t{1} << 20) ? " Mb"
                                                         : " Kb";
  // The length test comes first so that size() - 3 cannot wrap around.
  KVB_FUZZ_CHECK(text.size() > 3 && text.compare(text.size() - 3, 3, suffix) == 0);
  const long double quotient = static_cast<long double>(size) / unit;
  KVB_FUZZ_CHECK(text.substr(0, text.size() - 3) == FixedPointText(quotient));
  CheckFixedPoint(quotient);
}

// ---- The statistics -----------------------------------------------------------------

// The extension of a name, restated: from the last of ".", "\", ":" when that is a dot.
std::string Extension(const std::string& name) {
  // Only the last of the three characters counts: "dir.d\file" has no extension because the
  // backslash comes after the dot, "trailing." gives "." and ".profile" is an extension as a
  // whole.
  const std::size_t at = name.find_last_of(".\\:");
  return at != std::string::npos && name[at] == '.' ? name.substr(at) : std::string();
}

// Ext may fill its array without a terminating zero, so the length is bounded by the array's size.
std::string KeyOf(const TExtCount& entry) {
  return std::string(entry.Ext, strnlen(entry.Ext, sizeof entry.Ext));
}

// What a plain record search over the handle finds, with the extension table
// built by ExtTableFind.
struct Reference {
  // Set once the search has returned a first record; FuzzOne expects KvbGetStats to deliver a
  // result in exactly that case.
  bool Delivered = false;
  std::uint64_t Files = 0, Folders = 0, Discs = 0, TotalSize = 0;
  // Smallest starts at the maximum so that the first file replaces it. With no file it keeps that
  // value, which is why CheckStats tests for zero instead in that case.
  std::uint32_t Largest = 0, Smallest = UINT32_MAX;
  // The list and the entries it points to belong to this struct, so copying is deleted: two owners
  // would free them twice.
  TPtrArray* Table = PtrArrayNew();

  Reference() = default;
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  ~Reference() {
    // The entries go before the list, since PtrArrayFree releases the list and not what it points
    // to.
    for (std::int32_t i = 0; i < Table->Count; ++i) {
      delete static_cast<TExtCount*>(PtrArrayGet(Table, i));
    }
    PtrArrayFree(Table);
  }
};

// Fills ref in one pass. The totals come from the search's own counters, while the extremes and
// the extension table are gathered here file by file.
void WalkReference(TKvbHandle* handle, Reference& ref) {
  TKvbSearch* search = KvbFindFirst(handle, 0, 0, nullptr);
  if (search == nullptr) return;
  ref.Delivered = true;
  std::uint8_t result = KVB_OK;
  // KvbFindFirst already stands on a record, so that one is handled before the first KvbFindNext.
  do {
    const TKvbItem* item = search->Item;
    if (item->Kind == RT_FILE) {
      const auto* file = static_cast<const TKvbFileInfo*>(item->Data);
      std::string ext = Extension(file->Name);
      // Only ASCII letters are raised; bytes above 0x7F stay as they are, whatever the locale.
      for (char& c : ext) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      // Yields the index of the entry for this key, which must exist afterwards. Keys are cut to
      // five characters, so ".TORRENT" and ".TORRX" are both counted under ".TORR".
      const std::int32_t at = ExtTableFind(ref.Table, ext);
      KVB_FUZZ_CHECK(KeyOf(*static_cast<TExtCount*>(PtrArrayGet(ref.Table, at))) ==
                     ext.substr(0, 5));
      ++static_cast<TExtCount*>(PtrArrayGet(ref.Table, at))->Count;
      if (file->Size < ref.Smallest) ref.Smallest = file->Size;
      if (file->Size > ref.Largest) ref.Largest = file->Size;
    }
    result = KvbFindNext(search);
  } while (result == KVB_OK);
  // The counters live in the search and must be read before it is closed. The loop ends on any
  // result but KVB_OK, so a damaged record leaves the totals reached up to there.
  ref.Files = search->Files;
  ref.Folders = search->Folders;
  ref.Discs = search->Discs;
  ref.TotalSize = search->TotalSize;
  KvbFindClose(search);
}

// TotalSize / Files, the nearest integer, a half to the even one.
std::uint64_t HalfEvenAverage(std::uint64_t total, std::uint64_t files) {
  // files must not be zero; CheckStats calls this only when there are files.
  const std::uint64_t quotient = total / files;
  // Twice the remainder can exceed 64 bits, hence the wider type. For 5 / 2 the tie leaves the
  // even 2, and for 7 / 2 the odd 3 goes up to 4.
  const unsigned __int128 twice = static_cast<unsigned __int128>(total % files) * 2;
  if (twice > files || (twice == files && quotient % 2 == 1)) return quotient + 1;
  return quotient;
}

// Must run before SortAndCheck, because the two extension tables are compared in the order their
// keys were first met.
void CheckStats(const TKvbStats& stats, const Reference& ref, std::size_t fileSize) {
  KVB_FUZZ_CHECK(static_cast<std::uint64_t>(stats.Files) == ref.Files);
  KVB_FUZZ_CHECK(static_cast<std::uint64_t>(stats.Folders) == ref.Folders);
  KVB_FUZZ_CHECK(static_cast<std::uint64_t>(stats.Discs) == ref.Discs);
  KVB_FUZZ_CHECK(static_cast<std::uint64_t>(stats.TotalSize) == ref.TotalSize);
  KVB_FUZZ_CHECK(stats.Largest == ref.Largest);
  if (ref.Files == 0) {
    KVB_FUZZ_CHECK(stats.Smallest == 0 && stats.Average == 0);
  } else {
    KVB_FUZZ_CHECK(stats.Smallest == ref.Smallest);
    KVB_FUZZ_CHECK(stats.Average == HalfEvenAverage(ref.TotalSize, ref.Files));
    KVB_FUZZ_CHECK(stats.Smallest <= stats.Average && stats.Average <= stats.Largest);
  }
  // The division is done in double and narrowed once. The comparison below is exact, so any other
  // order of conversions could differ in the last bit.
  const float ratio =
      static_cast<float>(static_cast<double>(ref.TotalSize) / static_cast<double>(fileSize));
  KVB_FUZZ_CHECK(stats.Ratio == ratio);

  // The same entries in the same first-met order; distinct keys whose counts add up to Files.
  const TPtrArray* table = stats.ExtTable;
  // Equal counts are required first, as the loop reads both tables with one index.
  KVB_FUZZ_CHECK(table != nullptr && table->Count == ref.Table->Count);
  std::int64_t sum = 0;
  for (std::int32_t i = 0; i < table->Count; ++i) {
    const auto* entry = static_cast<const TExtCount*>(PtrArrayGet(table, i));
    const auto* expected = static_cast<const TExtCount*>(PtrArrayGet(ref.Table, i));
    KVB_FUZZ_CHECK(KeyOf(*entry) == KeyOf(*expected) && entry->Count == expected->Count);
    KVB_FUZZ_CHECK(entry->Count >= 1 && strnlen(entry->Ext, sizeof entry->Ext) <= 5);
    sum += entry->Count;
  }
  KVB_FUZZ_CHECK(sum == stats.Files);
}

// SortExtCounts orders exactly as the selection procedure with CompareExtCount.
void SortAndCheck(TPtrArray* table) {
  const std::int32_t n = table->Count;
  // The pointers are copied before sorting, as SortExtCounts reorders the table in place.
  std::vector<void*> before(table->Items, table->Items + n);
  TPtrArray* reference = PtrArrayNew();
  if (n <= kMostEntriesToCompareSort) {
    for (void* entry : before) PtrArrayAdd(reference, entry);
    PtrArraySort(reference, CompareExtCount);
  }
  SortExtCounts(table);
  KVB_FUZZ_CHECK(table->Count == n);
  if (n <= kMostEntriesToCompareSort) {
    // Pointers are compared, not counts, so entries with equal counts must also land in the same
    // places.
    for (std::int32_t i = 0; i < n; ++i) KVB_FUZZ_CHECK(table->Items[i] == reference->Items[i]);
  }
  // Releases the list only; its entries still belong to the table and are read below.
  PtrArrayFree(reference);
  for (std::int32_t i = 1; i < n; ++i) {
    KVB_FUZZ_CHECK(static_cast<const TExtCount*>(table->Items[i - 1])->Count >=
                   static_cast<const TExtCount*>(table->Items[i])->Count);
  }
  std::vector<void*> after(table->Items, table->Items + n);
  // Ordering both copies by address makes them comparable as sets, which shows a lost or doubled
  // entry even when the table was too long for the reference.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  KVB_FUZZ_CHECK(before == after);  // the same entries, each once
}

// ---- The report ---------------------------------------------------------------------

class LinesBox : public TextBoxControl {
 public:
  void Clear() override { lines.clear(); }
  void AppendLine(const std::string& line) override { lines.push_back(line); }
  // Replaces everything with a single line, so a message set this way compares as a one-line
  // report.
  void SetText(const std::string& text) override { lines = {text}; }
  std::vector<std::string> lines;
};

// A list with one fixed path, selected from the start, so that the form's handler finds a file to
// open without any prior Select.
class OneEntryList : public ListControl {
 public:
  explicit OneEntryList(std::string path) : path_(std::move(path)) {}
  void AddEntry(const std::string&) override {}
  void Select(std::int32_t index) override { selected_ = index == 0 ? 0 : -1; }
  std::int32_t SelectedIndex() const override { return selected_; }
  std::string EntryText(std::int32_t index) const override {
    return index == 0 ? path_ : std::string();
  }

 private:
  std::string path_;
  std::int32_t selected_ = 0;
};

class TextBar : public StatusBarControl {
 public:
  void SetSimpleText(const std::string& value) override { text = value; }
  std::string text;
};

// Both meters stand at zero, which makes the differences in the status bar predictable for
// FuzzOne's last check.
RunMeters StillMeters() {
  return RunMeters{[] { return std::int64_t{0}; }, [] { return std::uint32_t{0}; }};
}

std::vector<std::string> ReportLines(const TKvbStats& stats) {
  LinesBox memo;
  OneEntryList list("");
  TextBar bar;
  TForm1 form(memo, list, bar, nullptr, StillMeters());
  // A line left from before shows whether ShowStats clears the box: if it stayed, the line count
  // below would be one too high.
  memo.lines = {"left over"};
  form.ShowStats(stats);
  const std::vector<std::string>& lines = memo.lines;
  const std::int32_t shown = std::min<std::int32_t>(stats.ExtTable->Count, 10);
  KVB_FUZZ_CHECK(lines.size() == 11u + static_cast<std::size_t>(shown));
  KVB_FUZZ_CHECK(lines[0] == "Files: " + std::to_string(stats.Files));
  KVB_FUZZ_CHECK(lines[1] == "Folders: " + std::to_string(stats.Folders));
  KVB_FUZZ_CHECK(lines[2] == "Discs: " + std::to_string(stats.Discs));
  KVB_FUZZ_CHECK(lines[3] == "Data : " + SizeToText(stats.TotalSize));
  KVB_FUZZ_CHECK(lines[4] == "KVB Ratio : " + FixedPointText(stats.Ratio));
  KVB_FUZZ_CHECK(lines[6] == "Largest File size: " + SizeToText(stats.Largest));
  KVB_FUZZ_CHECK(lines[7] == "Smallest File Size: " + SizeToText(stats.Smallest));
  KVB_FUZZ_CHECK(lines[8] == "Average file size: " + SizeToText(stats.Average));
  // SortAndCheck has already run on this table, so these are the entries with the highest counts.
  for (std::int32_t i = 0; i < shown; ++i) {
    const auto* entry = static_cast<const TExtCount*>(PtrArrayGet(stats.ExtTable, i));
    KVB_FUZZ_CHECK(lines[11 + static_cast<std::size_t>(i)] ==
                   "  " + KeyOf(*entry) + " : " + std::to_string(entry->Count));
  }
  return lines;
}

// ---- One input ----------------------------------------------------------------------

struct NumberOptions {
  std::int64_t Size;
  double Double;
  float Float;
  std::uint64_t Mantissa;
  std::int16_t Exponent;
};

// Takes the value byte by byte and copies its bits, so floating-point types can become any
// pattern, including NaN and infinities. A provider that has run out supplies zero bytes.
template <typename T>
T FromBytes(FuzzedDataProvider& provider) {
  unsigned char bytes[sizeof(T)];
  for (unsigned char& b : bytes) b = provider.ConsumeIntegral<std::uint8_t>();
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  const SplitInput input = Split(data, size);
  FuzzedDataProvider provider(input.Options, input.OptionSize);
  // Must precede every text check. The array holds single characters, so sizeof is their number: a
  // byte of 7 picks index 2, the apostrophe.
  SetDecimalSeparator(kSeparators[provider.ConsumeIntegral<std::uint8_t>() % sizeof kSeparators]);
  NumberOptions numbers{};
  // The order of these reads is the layout that WithStatsPrefix in make_corpus.cpp writes;
  // changing one without the other scrambles the seeds.
  numbers.Size = FromBytes<std::int64_t>(provider);
  numbers.Double = FromBytes<double>(provider);
  numbers.Float = FromBytes<float>(provider);
  numbers.Mantissa = FromBytes<std::uint64_t>(provider);
  numbers.Exponent = FromBytes<std::int16_t>(provider);

  CheckSizeText(numbers.Size);
  CheckFixedPoint(numbers.Double);
  CheckFixedPoint(numbers.Float);
  // The exponent's range goes past that of long double at both ends, so this also reaches infinity
  // and zero.
  CheckFixedPoint(std::ldexp(static_cast<long double>(numbers.Mantissa), numbers.Exponent));
  CheckFixedPoint(static_cast<long double>(numbers.Size));

  const std::uint8_t* bytes = input.DataSet;
  const std::size_t length = input.DataSetSize;
  const std::string& path = WriteScratchFile(bytes, length);
  TKvbHandle* handle = nullptr;
  const std::uint8_t opened = KvbOpen(handle, path.c_str(), 0);
  KVB_FUZZ_CHECK(opened == ExpectedOpenResult(bytes, length));

  std::vector<std::string> report;  // empty: the open failed
  if (opened == KVB_OK) {
    Reference ref;
    WalkReference(handle, ref);
    // Plants a code that is not among the accepted ones, so the check after a null result proves
    // that KvbGetStats set the error itself.
    KvbSetLastError(KVB_UNSUPPORTED);
    TKvbStats* stats = KvbGetStats(handle);
    KVB_FUZZ_CHECK((stats != nullptr) == ref.Delivered);
    if (stats == nullptr) {
      KVB_FUZZ_CHECK(KvbLastError() == KVB_NO_MORE || KvbLastError() == KVB_BAD_RECORD);
      // With no statistics the handler is expected to write just this one line.
      report = {kStatsUnavailable};
    } else {
      CheckStats(*stats, ref, length);
      CheckSizeText(stats->TotalSize);
      CheckSizeText(stats->Largest);
      CheckSizeText(stats->Smallest);
      CheckSizeText(stats->Average);
      CheckFixedPoint(stats->Ratio);
      // Sorting comes after CheckStats, which needs the first-met order, and before ReportLines,
      // which lists the leading entries.
      SortAndCheck(stats->ExtTable);
      report = ReportLines(*stats);
      KvbFreeStats(stats);
      // KvbFreeStats takes the pointer by reference and must reset it.
      KVB_FUZZ_CHECK(stats == nullptr);
    }
    KVB_FUZZ_CHECK(KvbClose(handle));
  }

  // A whole run of the window's handler on the same file writes the same lines.
  LinesBox memo;
  OneEntryList list(path);
  TextBar bar;
  TForm1 form(memo, list, bar, nullptr, StillMeters());
  form.ComboBox1Change();
  KVB_FUZZ_CHECK(form.LastOpenResult() == opened);
  // Covers all three outcomes: no lines after a failed open, the single message without
  // statistics, or the full report built above.
  KVB_FUZZ_CHECK(memo.lines == report);
  KVB_FUZZ_CHECK(bar.text == "DeltaMem=0   DeltaTime=0ms");
}

}  // namespace
}  // namespace kvb::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvb::fuzz::FuzzOne(data, size);
  return 0;
}
