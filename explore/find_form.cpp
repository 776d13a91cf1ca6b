#include "explore/find_form.h"

#include "stats/sizetext.h"
#include "store/kvb_query.h"
#include "text/Cp1252.h"
#include "text/PathText.h"

namespace kvb::explore {

namespace {

std::string Trimmed(const std::string& text) {
  const char* const kSpace = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

Status CompileFields(const FindFields& fields, CompiledQuery& compiled) {
  std::string error;
  FindQuery query;
  query.Exact = fields.WholeName;
  query.Regex = fields.Regex;
  query.CaseSensitive = fields.MatchCase;
  query.Size = fields.Size;
  query.Date = fields.Date;
  query.DateText = Trimmed(fields.DateText);
  query.Files = fields.Files;
  query.Folders = fields.FolderHits;
  const std::string size = Trimmed(fields.SizeText);
  if (query.Size != SizeCondition::None && !ParseRecordSize(size, query.SizeValue)) {
    error = "the size '" + size + "' is none: give digits with an optional K, M or G, up to 4G - 1";
  }
  // Names are held in code page 1252: a pattern of other characters can match nothing.
  const auto held = [&](const std::string& typed, const char* what, std::string& text) {
    std::size_t unheld = 0;
    text = Utf8ToCp1252(typed, &unheld);
    if (unheld > 0 && error.empty()) {
      error = std::string("the ") + what + " holds a character that no catalogue name can hold";
    }
  };
  held(fields.Name, "name", query.Mask);
  held(fields.Folders, "folder path", query.Path);
  if (!error.empty()) return Status::Failed(error);
  return CompileQuery(query, compiled);
}

const char* HitColumnTitle(HitColumn column) {
  static const char* const kTitles[kHitColumnCount] = {"Catalogue", "Disc", "Folder",
                                                       "Name",      "Size", "Time"};
  return kTitles[static_cast<int>(column)];
}

std::string CatalogueFileName(const std::string& path) {
  return PathUtf8(path.substr(FileNameStart(path)));
}

std::string HitCellText(const HitTexts& texts, const FindHit& hit, HitColumn column) {
  switch (column) {
    case HitColumn::Catalogue:
      return CatalogueFileName(texts.Catalogue);
    case HitColumn::Disc:
      return texts.Disc;
    case HitColumn::Folder:
      return texts.Folder;
    case HitColumn::Name:
      return hit.Kind == RT_FOLDER ? texts.Name + "/" : texts.Name;
    case HitColumn::Size:
      return hit.Kind == RT_FILE ? SizeToText(hit.Size) : std::string();
    case HitColumn::Time:
      return texts.Time;
  }
  return {};
}

std::string FindSummaryText(const FindSummary& summary, std::size_t shown,
                            const std::vector<const Catalogue*>& catalogues) {
  std::string text = std::to_string(summary.Cancelled ? shown : summary.Hits) + " found";
  if (summary.Cancelled) text += " (cancelled)";
  for (const auto& [catalogue, end] : summary.Damaged) {
    const std::string name = CatalogueFileName(catalogues[catalogue]->Path());
    if (end.Result == KVB_CHANGED) {
      text += "; " + name + " changed while it was searched";
    } else if (end.Cut) {
      text += "; " + name + " ends inside a record at offset " + std::to_string(end.BadOffset) +
              ", searched up to there";
    } else {
      text += "; " + name + " is damaged at offset " + std::to_string(end.BadOffset) +
              ", searched up to there";
    }
  }
  return text;
}

}  // namespace kvb::explore
