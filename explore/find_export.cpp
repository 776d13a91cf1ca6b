/*
 * Writes find hits as CSV or JSON rows, one line per hit, with the same texts that DescribeHit
 * gives for display.
 */
#include "explore/find_export.h"

#include <string>

#include "rows/Rows.h"

namespace kvb::explore {

namespace {

// A hit as the export writes it: where it lies as the find table shows it.
const RowKind& HitRow() {
  // The order here is a contract: WriteFindResults fills the fields by position, so a change needs
  // the same change there.
  static const RowKind kind{
      {"catalogue", FieldKind::Path}, {"disc", FieldKind::Own},
      {"folder", FieldKind::Own},     {"name", FieldKind::Own},
      {"kind", FieldKind::Own},       {"size", FieldKind::Count},
      {"stamp", FieldKind::Count},    {"time", FieldKind::Time, kInAll, {}, ' '},
  };
  return kind;
}

}  // namespace

void WriteFindResults(std::ostream& out, ExportFormat format,
                      const std::vector<const Catalogue*>& catalogues,
                      const std::vector<FindHit>& hits) {
  // Written even when there are no hits, so an empty CSV result still names its columns.
  if (format == ExportFormat::Csv) out << HitRow().CsvHeader() << '\n';
  RowWriter rows(format == ExportFormat::Csv ? RowForm::Csv : RowForm::Json, false);
  std::string line;
  for (const FindHit& hit : hits) {
    // The table's texts, decoded already.
    const HitTexts texts = DescribeHit(catalogues, hit);
    line.clear();
    Row row = rows.Begin(HitRow(), line);
    row.Path(texts.Catalogue).Own(texts.Disc).Own(texts.Folder).Own(texts.Name);
    if (hit.Kind == RT_FILE) {
      row.Own("file").Count(hit.Size).Count(hit.Stamp).Time(hit.Stamp);
    } else {
      // Size, stamp and time are marked absent one by one, which keeps a folder's row at eight
      // fields.
      row.Own("folder").Absent().Absent().Absent();
    }
    row.EndLine();
    out << line;
  }
}

}  // namespace kvb::explore
