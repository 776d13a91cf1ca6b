#include "explore/find_export.h"

#include <string>

#include "text/Csv.h"
#include "text/Json.h"

namespace kvb::explore {

void WriteFindResults(std::ostream& out, ExportFormat format,
                      const std::vector<const Catalogue*>& catalogues,
                      const std::vector<FindHit>& hits) {
  if (format == ExportFormat::Csv) out << kFindCsvHeader << '\n';
  for (const FindHit& hit : hits) {
    const HitTexts texts = DescribeHit(catalogues, hit);
    const bool file = hit.Kind == RT_FILE;
    const std::string kind = file ? "file" : "folder";
    const std::string stamp = file ? std::to_string(hit.Stamp) : "";
    if (format == ExportFormat::Csv) {
      out << CsvRow({texts.Catalogue, texts.Disc, texts.Folder, texts.Name, kind, texts.Size, stamp,
                     texts.Time})
          << '\n';
    } else {
      JsonObject line;
      line.Text("catalogue", texts.Catalogue)
          .Text("disc", texts.Disc)
          .Text("folder", texts.Folder)
          .Text("name", texts.Name)
          .Text("kind", kind);
      if (file) {
        line.Json("size", texts.Size).Json("stamp", stamp);
      } else {
        line.Null("size").Null("stamp");
      }
      if (file && !texts.Time.empty()) {
        line.Text("time", texts.Time);
      } else {
        line.Null("time");
      }
      out << line.Close() << '\n';
    }
  }
}

}  // namespace kvb::explore
