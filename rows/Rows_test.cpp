#include "rows/Rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stats/stamptext.h"

namespace kvb {
namespace {

// 2004-06-15T13:45:30 as a DOS stamp.
constexpr std::uint32_t kStamp = (24u << 25 | 6u << 21 | 15u << 16) | (13u << 11 | 45u << 5 | 15u);

// A hit-like row: every kind of field, some shown only in some forms.
const RowKind kHit{
    {"dataset", FieldKind::Path},
    {"disc", FieldKind::Count, kInAll, "-"},
    {"disc_name", FieldKind::Text},
    {"folders", FieldKind::TextList, kInJson},
    {"folder", FieldKind::Text, kInCsv},
    {"name", FieldKind::Text, kInCsv},
    {"path", FieldKind::Text, kInText | kInJson},
    {"size", FieldKind::Count},
    {"size_text", FieldKind::Size},
    {"time", FieldKind::Time},
};

struct HitValues {
  std::string DataSet;
  bool HasDisc;
  std::string DiscName;
  std::vector<std::string> Folders;
  std::string Name;
  std::uint64_t Size;
  std::uint32_t Stamp;
};

std::string Write(RowForm form, bool escape, const HitValues& v) {
  RowWriter writer(form, escape);
  std::string out;
  Row row = writer.Begin(kHit, out);
  row.Path(v.DataSet);
  if (v.HasDisc) {
    row.Count(1).Text(v.DiscName);
  } else {
    row.Absent().Absent();
  }
  row.Texts(v.Folders).Text(v.Folders).Text(v.Name).Text(v.Folders, v.Name);
  row.Count(v.Size).Size(v.Size).Time(v.Stamp).EndLine();
  return out;
}

TEST(RowsTest, OneRowInEveryForm) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the text form for people is in the ANSI code page there; these expectations are UTF-8";
#endif
  const struct {
    HitValues values;
    std::string text, json, csv;
  } cases[] = {
      // Plain: the same values in the three forms.
      {{"a.kvb", true, "Photos", {"DCIM", "2004"}, "x.jpg", 1536, kStamp},
       "a.kvb\t1\tPhotos\tDCIM/2004/x.jpg\t1536\t1.50 Kb\t2004-06-15T13:45:30\n",
       R"({"dataset":"a.kvb","disc":1,"disc_name":"Photos","folders":["DCIM","2004"],)"
       R"("path":"DCIM/2004/x.jpg","size":1536,"size_text":"1.50 Kb","time":"2004-06-15T13:45:30"})"
       "\n",
       "a.kvb,1,Photos,DCIM/2004,x.jpg,1536,1.50 Kb,2004-06-15T13:45:30\n"},
      // Absent values: JSON null, empty cells, the field's own text for people;
      // a stamp that is no time is absent too. No folders: a name at the top.
      {{"b.kvb", false, "", {}, "top", 0, 0},
       "b.kvb\t-\t\ttop\t0\t0 b\t\n",
       R"({"dataset":"b.kvb","disc":null,"disc_name":null,"folders":[],"path":"top",)"
       R"("size":0,"size_text":"0 b","time":null})"
       "\n",
       "b.kvb,,,,top,0,0 b,\n"},
      // Code page 1252 decoded; quotes, commas, backslashes, formulas escaped
      // as each form needs; a path that is no UTF-8 decoded for scripts only.
      {{"caf\xE9.kvb", true, "=Disc, \"1\"", {"\x80", "a\\b"}, "@x", 7, kStamp},
       "caf\xE9.kvb\t1\t=Disc, \"1\"\t\xE2\x82\xAC/a\\b/@x\t7\t7 b\t2004-06-15T13:45:30\n",
       R"({"dataset":"café.kvb","disc":1,"disc_name":"=Disc, \"1\"","folders":["€","a\\b"],)"
       R"("path":"€/a\\b/@x","size":7,"size_text":"7 b","time":"2004-06-15T13:45:30"})"
       "\n",
       "café.kvb,1,\"'=Disc, \"\"1\"\"\",€/a\\b,'@x,7,7 b,2004-06-15T13:45:30\n"},
      // An empty name in a folder still gets its "/"; an empty folder at the top none.
      {{"c.kvb", true, "", {"", "F"}, "", 1, kStamp},
       "c.kvb\t1\t\tF/\t1\t1 b\t2004-06-15T13:45:30\n",
       R"({"dataset":"c.kvb","disc":1,"disc_name":"","folders":["","F"],"path":"F/",)"
       R"("size":1,"size_text":"1 b","time":"2004-06-15T13:45:30"})"
       "\n",
       "c.kvb,1,,F,,1,1 b,2004-06-15T13:45:30\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values.DataSet);
    EXPECT_EQ(Write(RowForm::Text, false, c.values), c.text);
    EXPECT_EQ(Write(RowForm::Json, false, c.values), c.json);
    EXPECT_EQ(Write(RowForm::Csv, false, c.values), c.csv);
  }
  EXPECT_EQ(kHit.CsvHeader(), "dataset,disc,disc_name,folder,name,size,size_text,time");
}

TEST(RowsTest, ControlBytesAreEscapedOnlyForATerminal) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the text form for people is in the ANSI code page there; these expectations are UTF-8";
#endif
  const HitValues values{"d\x1b.kvb", true, "\x1b[31m\x81", {"t\tab"}, "n\x7f", 1, kStamp};
  // For people: \xNN, the undefined code page bytes too; the data set's path as it is.
  EXPECT_EQ(Write(RowForm::Text, true, values),
            "d\\x1B.kvb\t1\t\\x1B[31m\\x81\tt\\x09ab/n\\x7F\t1\t1 b\t2004-06-15T13:45:30\n");
  EXPECT_EQ(Write(RowForm::Text, false, values),
            "d\x1b.kvb\t1\t\x1b[31m\xC2\x81\tt\tab/n\x7f\t1\t1 b\t2004-06-15T13:45:30\n");
  // CSV on a terminal escapes the C0 controls and DEL of its UTF-8 cells.
  EXPECT_EQ(Write(RowForm::Csv, true, values),
            "d\\x1B.kvb,1,\\x1B[31m\xC2\x81,t\\x09ab,n\\x7F,1,1 b,2004-06-15T13:45:30\n");
  // JSON never carries a control character raw, whatever the stream.
  const std::string json =
      R"({"dataset":"d\u001B.kvb","disc":1,"disc_name":"\u001B[31m\u0081","folders":["t\tab"],)"
      R"("path":"t\tab/n\u007F","size":1,"size_text":"1 b","time":"2004-06-15T13:45:30"})"
      "\n";
  EXPECT_EQ(Write(RowForm::Json, true, values), json);
  EXPECT_EQ(Write(RowForm::Json, false, values), json);
}

// Rows inside rows (JSON), values of mixed kinds in one column, members left
// out, numbers given as text, and a kind made of two.
TEST(RowsTest, NestedRowsMixedColumnsAndOmittedMembers) {
  const RowKind inner{{"ext", FieldKind::Text}, {"files", FieldKind::Count}};
  const RowKind outer = RowKind{{"type", FieldKind::Own}}.Then(
      RowKind{{"stamp", FieldKind::Count}, {"ratio", FieldKind::Count}, {"list", FieldKind::Json}});
  RowWriter json(RowForm::Json, false);
  std::string list = "[";
  json.Begin(inner, list).Text(".JPG").Count(2).End();
  list += ',';
  json.Begin(inner, list).Text("\xE9").Count(1).End();
  list += ']';
  std::string out;
  json.Begin(outer, out).Own("group").Omit().Figure("0.25").Json(list).EndLine();
  EXPECT_EQ(
      out,
      R"({"type":"group","ratio":0.25,"list":[{"ext":".JPG","files":2},{"ext":"é","files":1}]})"
      "\n");
  EXPECT_EQ(outer.CsvHeader(), "type,stamp,ratio,list");

  const RowKind cells{{"item", FieldKind::Value}, {"value", FieldKind::Value}};
  RowWriter csv(RowForm::Csv, false);
  std::string rows;
  csv.Begin(cells, rows).Text("-\xE9").Count(3).EndLine();
  csv.Begin(cells, rows).Own("").Path("/x/-a.kvb").EndLine();
  csv.Begin(cells, rows).Absent().Own("cannot open: no such file").EndLine();
  EXPECT_EQ(rows, "'-\xC3\xA9,3\n,/x/-a.kvb\n,cannot open: no such file\n");
}

TEST(RowsTest, FreeTextPiecesAreEscapedAsRowsAre) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the text form for people is in the ANSI code page there; these expectations are UTF-8";
#endif
  std::string out;
  RowWriter terminal(RowForm::Text, true);
  terminal.AppendText("a\x1b\xE9", out);
  out += ' ';
  terminal.AppendOwn("p\x1b\xC3\xA9", out);
  EXPECT_EQ(out, "a\\x1B\xC3\xA9 p\\x1B\xC3\xA9");
  out.clear();
  RowWriter file(RowForm::Text, false);
  file.AppendText("a\x1b\xE9", out);
  EXPECT_EQ(out, "a\x1b\xC3\xA9");
}

}  // namespace
}  // namespace kvb
