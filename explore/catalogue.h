// The explorer works over the catalogue model (catalogue/index.h): these are
// its names for the model's pieces.
#pragma once

#include "catalogue/index.h"

namespace kvb::explore {

using catalogue::Catalogue;
using catalogue::FileRef;
using catalogue::IndexNode;
using catalogue::kNoNode;
using catalogue::Progress;
using catalogue::RecordView;
using catalogue::Totals;
using catalogue::Utf8;
using catalogue::WalkEnd;
using catalogue::WalkRecords;

}  // namespace kvb::explore
