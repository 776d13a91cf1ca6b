#include "explore/find_export.h"

#include <cstdio>
#include <string>

namespace kvb::explore {

namespace {

std::string Csv(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // C1 controls (U+0080..U+009F) too, so a line never carries one raw.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[++i]));
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + '"';
}

}  // namespace

void WriteFindResults(std::ostream& out, ExportFormat format,
                      const std::vector<const Catalogue*>& catalogues,
                      const std::vector<FindHit>& hits) {
  if (format == ExportFormat::Csv) out << kFindCsvHeader << '\n';
  for (const FindHit& hit : hits) {
    const HitTexts texts = DescribeHit(catalogues, hit);
    const bool file = hit.Kind == RT_FILE;
    const std::string kind = file ? "file" : "folder";
    if (format == ExportFormat::Csv) {
      out << Csv(texts.Catalogue) << ',' << Csv(texts.Disc) << ',' << Csv(texts.Folder) << ','
          << Csv(texts.Name) << ',' << kind << ',' << texts.Size << ','
          << (file ? std::to_string(hit.Stamp) : "") << ',' << texts.Time << '\n';
    } else {
      out << "{\"catalogue\":" << Json(texts.Catalogue) << ",\"disc\":" << Json(texts.Disc)
          << ",\"folder\":" << Json(texts.Folder) << ",\"name\":" << Json(texts.Name)
          << ",\"kind\":\"" << kind << "\",\"size\":" << (file ? texts.Size : "null")
          << ",\"stamp\":" << (file ? std::to_string(hit.Stamp) : "null")
          << ",\"time\":" << (file && !texts.Time.empty() ? Json(texts.Time) : "null") << "}\n";
    }
  }
}

}  // namespace kvb::explore
