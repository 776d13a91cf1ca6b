// Catalogues held side by side for the questions that span several of them
// (which files exist twice, which only once, what changed): each one the
// model's per-file records (catalogue/files.h), read two at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/files.h"

namespace kvb::across {

using catalogue::Content;
using catalogue::DiscEntry;
using catalogue::FileRecord;
using catalogue::HashCombine;
using catalogue::KeyHash;
using catalogue::kNoPlace;
using catalogue::LoadEnd;
using catalogue::LoadOptions;
using catalogue::LoadProblem;
using catalogue::NameHash;
using catalogue::PathCache;
using catalogue::Place;
using catalogue::ReadBackProblem;
using Catalogue = catalogue::FileSet;

// Calls `work(i)` for i in 0..count-1, on two threads when there is more
// than one item and more than one core; each item whole on one thread.
void RunOnTwoThreads(std::size_t count, const std::function<void(std::size_t)>& work);

using Catalogues = std::vector<std::unique_ptr<Catalogue>>;

// Loads every path with `options`, on up to two threads (one per core),
// each catalogue whole on one thread. `prepare` (may be empty) runs on the
// loading thread right after a catalogue is read, e.g. to sort its records;
// it must not throw. `loaded` (may be empty) is called on the loading thread
// with the number of catalogues done so far, after each one is prepared.
Catalogues LoadAll(const std::vector<std::string>& paths, const LoadOptions& options,
                   void (*prepare)(Catalogue&, const void* context) = nullptr,
                   const void* context = nullptr,
                   const std::function<void(std::size_t done)>& loaded = {});

}  // namespace kvb::across
