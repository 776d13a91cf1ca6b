// The statistics window's logic: TForm1 with its three event handlers and the
// report, free of any toolkit. It reaches its controls only through the
// interfaces of app/Controls.h, so a toolkit's window, the console driver and
// the tests all run this same code.
//
// A window program wires it up like this:
//   1. StartProgram(argc, argv) (app/Paramutils.h) once at start, after the
//      toolkit's own start-up;
//   2. make the four controls and a TForm1 over them;
//   3. call FormCreate() once, after the controls exist and before the window
//      is first shown;
//   4. call ComboBox1Change() when the user changes the list's selection (not
//      when code selects) and Button1Click() when the button is pressed.
// Errors (std::bad_alloc and the like) propagate out of the handlers; the
// caller reports them and carries on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/Controls.h"
#include "app/common/HeapCount.h"
#include "stats/kvb_stats.h"
#include "store/platform_folders.h"

namespace kvb {

// The option that names the data folder, and the data sets' file mask.
inline constexpr const char* kDataDirOption = "-kvbdir";
inline constexpr const char* kDataSetMask = "*.kvb";
// What the text box shows when a data set opened but gave no statistics.
inline constexpr const char* kStatsUnavailable = "Stats unavailable";

// The folder part of `path`: up to and including its last "/" (on Windows its
// last "\\" or ":"); "" when it has none.
std::string FolderOf(const std::string& path);

// The status line: "DeltaMem=%d   DeltaTime=%dms", both as signed 32-bit numbers.
std::string StatusText(std::int32_t deltaMem, std::int32_t deltaTime);

// The two counters a run reads. Replaceable so tests can drive the measurements.
struct RunMeters {
  // Bytes handed out by the general heap and not yet given back.
  std::function<std::int64_t()> HeapBytes = HeapInUse;
  // Milliseconds, unsigned 32-bit, wrapping.
  std::function<std::uint32_t()> Ticks = platform::TickCount;
};

class TForm1 {
 public:
  // The controls must outlive the form. `button` may be null where there is none.
  TForm1(TextBoxControl& memo, ListControl& comboBox, StatusBarControl& statusBar,
         ButtonControl* button = nullptr, RunMeters meters = {});
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Creation: ListDataSets(), then RunFirstEntry().
  void FormCreate();
  // One run for the selected entry: open it, write the report (or
  // "Stats unavailable") into Memo1, close it, and write the heap delta and the
  // time spent gathering and reporting into StatusBar1. A data set that does
  // not open leaves Memo1 alone and shows 0 ms.
  void ComboBox1Change();
  // The same run again for the selected entry.
  void Button1Click();
  // Replaces Memo1's text by the report lines of `stats`.
  void ShowStats(const TKvbStats& stats);

  // The two halves of FormCreate, for a driver that fills the list itself.
  // Sets the data folder from "-kvbdir" (else the program's own folder) and
  // appends the full paths of its "*.kvb" files to ComboBox1 (as ListFiles
  // gives them: sorted by name on Linux, in the system's order on Windows).
  void ListDataSets();
  // The same for a data folder the caller took from its own command line;
  // "" stands for the program's own folder.
  void ListDataSetsIn(const std::string& dataDir);
  // Selects entry 0 (raising no event) and runs it.
  void RunFirstEntry();

  // The data folder set by ListDataSets; "" before.
  const std::string& DataDir() const { return FDataDir; }
  // The result of the last run's KvbOpen; KVB_OK before any run. The window
  // shows nothing of it; the console driver names it, with the system's reason.
  std::uint8_t LastOpenResult() const { return lastOpenResult_; }
  const TKvbReason& LastOpenReason() const { return lastOpenReason_; }
  // How the last run's statistics walk ended (KVB_NO_MORE, KVB_BAD_RECORD with
  // LastBadRecord, KVB_CHANGED); KVB_NO_MORE when no walk ran.
  std::uint8_t LastWalkResult() const { return lastWalkResult_; }
  const TKvbErrorInfo& LastBadRecord() const { return lastBadRecord_; }

  // The flags of the runs' KvbOpen: 0 for the window (read and write, as it
  // always opened); the console driver reads with OF_READ_ONLY.
  void SetOpenFlags(std::uint32_t flags) { openFlags_ = flags; }

  // The window's controls, in the window's order.
  TextBoxControl* const Memo1;
  ListControl* const ComboBox1;
  StatusBarControl* const StatusBar1;
  ButtonControl* const Button1;

 private:
  void ShowStatus(std::int64_t heapBefore, std::uint32_t elapsed);

  std::string FDataDir;
  RunMeters meters_;
  std::uint8_t lastOpenResult_ = KVB_OK;
  TKvbReason lastOpenReason_;
  std::uint8_t lastWalkResult_ = KVB_NO_MORE;
  TKvbErrorInfo lastBadRecord_{};
  std::uint32_t openFlags_ = 0;
};

}  // namespace kvb
