#include "app/Unit1.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "app/DirTravel.h"
#include "app/Paramutils.h"
#include "stats/ptrArray.h"
#include "stats/sizetext.h"
#include "store/kvb32.h"

namespace kvb {

namespace {

// The report shows this many of the most common extensions.
constexpr std::int32_t kTopExtensions = 10;

// Sizes of 2 GiB and more are stored as unsigned 32-bit; widen without sign.
std::string Size32Text(std::uint32_t size) { return SizeToText(static_cast<std::int64_t>(size)); }

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t last = path.find_last_of(platform::kFolderEnds);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string StatusText(std::int32_t deltaMem, std::int32_t deltaTime) {
  char text[64];
  std::snprintf(text, sizeof text, "DeltaMem=%d   DeltaTime=%dms", static_cast<int>(deltaMem),
                static_cast<int>(deltaTime));
  return text;
}

TForm1::TForm1(TextBoxControl& memo, ListControl& comboBox, StatusBarControl& statusBar,
               ButtonControl* button, RunMeters meters)
    : Memo1(&memo),
      ComboBox1(&comboBox),
      StatusBar1(&statusBar),
      Button1(button),
      meters_(std::move(meters)) {}

void TForm1::FormCreate() {
  ListDataSets();
  RunFirstEntry();
}

void TForm1::ListDataSets() {
  std::string value;
  GetParamValue(kDataDirOption, value);
  ListDataSetsIn(value);
}

void TForm1::ListDataSetsIn(const std::string& dataDir) {
  FDataDir = dataDir;
  if (FDataDir.empty()) FDataDir = FolderOf(platform::ExecutablePath());

  std::vector<std::string> found;
  ListFiles(FDataDir, kDataSetMask, found, true);
  for (const std::string& path : found) ComboBox1->AddEntry(path);
}

void TForm1::RunFirstEntry() {
  ComboBox1->Select(0);
  ComboBox1Change();
}

void TForm1::Button1Click() { ComboBox1Change(); }

void TForm1::ComboBox1Change() {
  const std::int64_t heapBefore = meters_.HeapBytes();
  std::uint32_t elapsed = 0;
  // Declared before the work so that the path is still held at the second heap
  // reading, on either road out.
  std::string path;
  TKvbHandle* handle = nullptr;
  TKvbStats* stats = nullptr;
  bool timing = false;
  std::uint32_t start = 0;

  try {
    path = ComboBox1->EntryText(ComboBox1->SelectedIndex());
    lastWalkResult_ = KVB_NO_MORE;
    lastOpenResult_ = KvbOpen(handle, path.c_str(), openFlags_);
    lastOpenReason_ = KvbLastReason();
    if (lastOpenResult_ == KVB_OK) {
      start = meters_.Ticks();
      timing = true;
      stats = KvbGetStats(handle);
      lastWalkResult_ = KvbLastError();
      if (lastWalkResult_ == KVB_BAD_RECORD && KvbErrorInfo != nullptr) {
        lastBadRecord_ = *KvbErrorInfo;
      }
      if (stats != nullptr) {
        SortExtCounts(stats->ExtTable);
        ShowStats(*stats);
        KvbFreeStats(stats);
      } else {
        Memo1->SetText(kStatsUnavailable);
      }
      elapsed = meters_.Ticks() - start;  // unsigned: a wrap of the counter does no harm
      timing = false;
      KvbClose(handle);
    }
  } catch (...) {
    // An error while gathering or reporting (say std::bad_alloc) would otherwise
    // leave the statistics allocated, the data set open and the status stale:
    // release and close here, show the status, and let the caller report the error.
    KvbFreeStats(stats);
    KvbClose(handle);
    if (timing) elapsed = meters_.Ticks() - start;
    ShowStatus(heapBefore, elapsed);
    throw;
  }
  ShowStatus(heapBefore, elapsed);
}

void TForm1::ShowStatus(std::int64_t heapBefore, std::uint32_t elapsed) {
  const auto delta = static_cast<std::int32_t>(meters_.HeapBytes() - heapBefore);
  StatusBar1->SetSimpleText(StatusText(delta, static_cast<std::int32_t>(elapsed)));
}

void TForm1::ShowStats(const TKvbStats& stats) {
  Memo1->Clear();
  Memo1->AppendLine("Files: " + std::to_string(stats.Files));
  Memo1->AppendLine("Folders: " + std::to_string(stats.Folders));
  Memo1->AppendLine("Discs: " + std::to_string(stats.Discs));
  Memo1->AppendLine("Data : " + SizeToText(stats.TotalSize));
  Memo1->AppendLine("KVB Ratio : " + FixedPointText(stats.Ratio));
  Memo1->AppendLine("");
  Memo1->AppendLine("Largest File size: " + Size32Text(stats.Largest));
  Memo1->AppendLine("Smallest File Size: " + Size32Text(stats.Smallest));
  Memo1->AppendLine("Average file size: " + Size32Text(stats.Average));
  Memo1->AppendLine("");
  Memo1->AppendLine("Top 10 most common filetypes:");
  const std::int32_t shown = std::min(stats.ExtTable->Count, kTopExtensions);
  for (std::int32_t i = 0; i < shown; ++i) {
    const auto* entry = static_cast<const TExtCount*>(PtrArrayGet(stats.ExtTable, i));
    Memo1->AppendLine("  " + std::string(StoredExtKey(*entry)) + " : " +
                      std::to_string(entry->Count));
  }
}

}  // namespace kvb
