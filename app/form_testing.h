// Test data of the statistics window's logic, shared by the tests of TForm1,
// of both windows and of the console driver: two small data sets and the
// report the first one gives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "writer/kvbwriter.h"

namespace kvb::formtest {

using Lines = std::vector<std::string>;

// One disc, one folder, three files: .TXT twice and one without extension.
inline writer::DataSetBuilder SmallDataSet() {
  writer::DataSetBuilder b;
  b.Disc();
  b.Folder("docs");
  b.File("a.txt", 1000);
  b.File("B.TXT", 2000);
  b.File("readme", 0);
  b.EndFolder();
  b.EndDisc();
  return b;
}

// The report of SmallDataSet, with "." as the decimal separator.
inline const Lines kSmallReport = {
    "Files: 3",
    "Folders: 1",
    "Discs: 1",
    "Data : 2.93 Kb",
    "KVB Ratio : 6.19",  // 3000 bytes over a 485-byte file
    "",
    "Largest File size: 1.95 Kb",
    "Smallest File Size: 0 b",
    "Average file size: 1000 b",
    "",
    "Top 10 most common filetypes:",
    "  .TXT : 2",
    "   : 1",
};

inline writer::DataSetBuilder OneFileDataSet() {
  writer::DataSetBuilder b;
  b.Disc();
  b.File("photo.jpg", 5);
  b.EndDisc();
  return b;
}

// The run's counters of the window tests, driven by the test: the heap never
// moves, every tick reading is 7 ms after the one before, and a tick reading
// may be made to fail (onTicks throws).
struct MeterState {
  int heapReadings = 0;
  std::uint32_t ticks = 0;
  std::function<void()> onTicks;
  // Runs so far: each reads the heap twice.
  int Runs() const { return heapReadings / 2; }
};

inline RunMeters SteppingMeters(const std::shared_ptr<MeterState>& state) {
  RunMeters meters;
  meters.HeapBytes = [state] {
    ++state->heapReadings;
    return std::int64_t{0};
  };
  meters.Ticks = [state] {
    if (state->onTicks) state->onTicks();
    return state->ticks += 7;
  };
  return meters;
}

inline constexpr char kRunStatus[] = "DeltaMem=0   DeltaTime=7ms";
inline constexpr char kFailedOpenStatus[] = "DeltaMem=0   DeltaTime=0ms";

}  // namespace kvb::formtest
