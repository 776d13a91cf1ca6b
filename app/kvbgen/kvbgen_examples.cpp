/*
 * Builds the contents of the example catalogues in memory, one maker function for each, from
 * literal names, sizes and dates. Most makers drive a DataSetBuilder: they open a disc, open and
 * close nested folders around the file records, close the disc and then take the finished bytes. A
 * table pairs each example name with its maker; one public function lists the names and the other
 * looks a name up and runs its maker. Nothing here reads a clock, the file system or a random
 * source, because repeated runs have to give the same bytes.
 */
#include "app/kvbgen/kvbgen_examples.h"

#include <array>
#include <functional>
#include <string_view>
#include <utility>

#include "store/kvb_io.h"
#include "testing/synth.h"
#include "writer/kvbwriter.h"

namespace kvb::gen {

namespace {

using writer::DataSetBuilder;

// Reinterprets the packed stamp as the signed type that file records take. The year sits in the
// top seven bits counted from 1980, so the result would turn negative from 2044 on; the dates used
// here stay well below that.
std::int32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::int32_t>(writer::DosStamp(year, month, day, hour, minute, second));
}

// Copies the characters alone, with no terminating zero.
std::vector<std::uint8_t> Label(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A size that looks measured: `base` plus a part below `spread`, scattered by `i`.
std::uint32_t Scatter(std::uint32_t base, std::uint32_t spread, std::uint32_t i) {
  // Mixes with unsigned 64-bit arithmetic, which wraps the same way on every platform, so a size
  // depends on nothing but the three arguments. The result lies from base to base + spread - 1,
  // and spread must not be zero because it is the divisor below.
  std::uint64_t h = ((std::uint64_t{base} << 20) + i + 1) * 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
  return base + static_cast<std::uint32_t>((h ^ (h >> 32)) % spread);
}

// Pads with zeros on the left up to `width` digits: Numbered("IMG_", 1, 4, ".JPG") gives
// IMG_0001.JPG.
std::string Numbered(std::string_view prefix, std::uint32_t number, int width,
                     std::string_view suffix) {
  std::string digits = std::to_string(number);
  // A number already as long as `width` or longer keeps all its digits; without this test the
  // unsigned subtraction would wrap round to a huge count of zeros.
  if (static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return std::string(prefix) + digits + std::string(suffix);
}

// Pictures as a camera names them, taken three minutes apart from hour:minute on one day.
void Pictures(DataSetBuilder& b, std::string_view prefix, std::uint32_t first, std::uint32_t count,
              std::string_view ext, std::uint32_t base, std::uint32_t spread, int year, int month,
              int day, int hour, int minute) {
  for (std::uint32_t i = 0; i < count; ++i) {
    // Minutes run past 59 and are carried into the hour below. With 24 pictures from 10:02 the
    // last has i = 23, so at = 71 and the time is 11:11:41. Nothing carries into the day, so a
    // series has to end before midnight.
    const int at = minute + static_cast<int>(i) * 3;
    // The size is scattered by the picture's number rather than by `i`, so two series with the
    // same base and spread but different first numbers don't repeat the same sizes.
    b.File(Numbered(prefix, first + i, 4, ext), Scatter(base, spread, first + i),
           Dos(year, month, day, hour + at / 60, at % 60, static_cast<int>(i * 7 % 60)));
  }
}

// Adds one numbered track per title, stamped four minutes apart from 21:00. The minute isn't
// carried into the hour, so an album can have at most 15 titles; the twelve-track one below ends
// at 21:44.
void Album(DataSetBuilder& b, const std::vector<std::string_view>& titles, std::uint32_t base,
           int year, int month, int day) {
  for (std::uint32_t i = 0; i < titles.size(); ++i) {
    // The first title of a list becomes, for example, "01 - Open Window.mp3".
    b.File(Numbered("", i + 1, 2, " - ") + std::string(titles[i]) + ".mp3",
           Scatter(base, 5'000'000, i), Dos(year, month, day, 21, static_cast<int>(i * 4), 0));
  }
}

// Three discs from a household: camera pictures, ripped music, a backup.
std::vector<std::uint8_t> HomeDiscs() {
  DataSetBuilder b;

  b.Disc(true, 0, Label("PHOTOS_2004"));
  // Folders nest by call order: DCIM stays open while the two camera folders are opened and closed
  // inside it, and the second EndFolder in a row further down closes DCIM itself.
  b.Folder("DCIM");
  b.Folder("100CANON");
  Pictures(b, "IMG_", 1, 24, ".JPG", 1'400'000, 1'200'000, 2004, 6, 12, 10, 2);
  // The film and its thumbnail share a number and a stamp, and take the number after the last
  // picture, IMG_0024.
  b.File("MVI_0025.AVI", 18'874'112, Dos(2004, 6, 12, 11, 31, 12));
  b.File("MVI_0025.THM", 7'962, Dos(2004, 6, 12, 11, 31, 12));
  b.EndFolder();
  b.Folder("101CANON");
  Pictures(b, "IMG_", 101, 12, ".JPG", 1'400'000, 1'200'000, 2004, 8, 21, 15, 40);
  b.EndFolder();
  b.EndFolder();
  b.Folder("Holiday Spain");
  // The prefix ends in a zero and the number is padded to four digits, which gives dsc00412.jpg to
  // dsc00431.jpg.
  Pictures(b, "dsc0", 412, 20, ".jpg", 900'000, 700'000, 2004, 7, 18, 9, 15);
  b.File("route.txt", 1'204, Dos(2004, 7, 30, 20, 12, 44));
  b.EndFolder();
  b.Folder("Scans");
  b.File("grandma_1962.tif", 8'421'732, Dos(2004, 9, 2, 19, 5, 10));
  b.File("school_1979.tif", 7'903'114, Dos(2004, 9, 2, 19, 11, 52));
  b.File("Thumbs.db", 23'552, Dos(2004, 9, 2, 19, 12, 0));
  b.EndFolder();
  b.File("autorun.inf", 58, Dos(2004, 9, 5, 18, 0, 0));
  b.File("index.htm", 4'311, Dos(2004, 9, 5, 18, 0, 2));
  b.EndDisc();

  b.Disc(true, 0, Label("MUSIC_MP3"));
  b.Folder("Anna Field - Quiet Rooms");
  Album(b,
        {"Open Window", "Quiet Rooms", "Paper Boats", "The Long Hall", "Winter Light",
         "Small Hours", "Letters Home", "Salt", "Evening Train", "Goodnight Street"},
        3'100'000, 2005, 1, 9);
  b.File("cover.jpg", 48'211, Dos(2005, 1, 9, 21, 50, 0));
  b.File("Quiet Rooms.m3u", 412, Dos(2005, 1, 9, 21, 50, 2));
  b.EndFolder();
  b.Folder("The Harbour Lights - Northern Roads");
  Album(b,
        {"Northern Roads", "Lighthouse", "Tidewater", "Anchor Down", "Grey Morning", "Old Pier",
         "Gulls", "Northbound", "Fog Horn Blues", "Last Ferry", "Harbour Wall", "Home Again"},
        3'600'000, 2005, 2, 13);
  b.File("folder.jpg", 61'870, Dos(2005, 2, 13, 22, 0, 0));
  b.EndFolder();
  b.Folder("Live");
  b.File("Harbour Lights live 2003.wav", 52'431'404, Dos(2003, 11, 22, 23, 48, 30));
  b.File("setlist.txt", 388, Dos(2003, 11, 23, 10, 2, 0));
  b.EndFolder();
  b.File("playlist.m3u", 1'877, Dos(2005, 2, 14, 9, 30, 0));
  b.File("readme.txt", 530, Dos(2005, 2, 14, 9, 31, 0));
  b.EndDisc();

  b.Disc(true, 0, Label("BACKUP_2005"));
  b.Folder("Documents");
  b.Folder("Letters");
  b.File("Cancel gym.doc", 19'456, Dos(2004, 1, 7, 19, 22, 40));
  b.File("Insurance claim.doc", 31'232, Dos(2004, 10, 3, 14, 10, 18));
  b.File("Letter to landlord.doc", 24'576, Dos(2003, 5, 30, 21, 4, 56));
  b.EndFolder();
  b.Folder("Tax");
  b.File("receipts_2004.pdf", 1'204'311, Dos(2005, 3, 1, 20, 15, 0));
  b.File("tax_2003.xls", 41'984, Dos(2004, 4, 28, 22, 41, 6));
  b.File("tax_2004.xls", 45'056, Dos(2005, 3, 1, 21, 2, 14));
  b.EndFolder();
  b.File("Budget 2005.xls", 28'672, Dos(2005, 1, 2, 16, 33, 20));
  b.File("CV.doc", 52'736, Dos(2004, 11, 15, 8, 57, 2));
  // A file of size zero, an edge case for anything that sums or ranks sizes.
  b.File("New Text Document.txt", 0, Dos(2005, 2, 27, 12, 0, 0));
  b.EndFolder();
  b.Folder("Mail");
  b.File("Outlook.pst", 268'715'008, Dos(2005, 3, 12, 23, 59, 58));
  b.File("addresses.csv", 12'880, Dos(2005, 3, 12, 23, 40, 0));
  b.EndFolder();
  // Closed at once, so the catalogue also holds a folder with nothing in it.
  b.Folder("New Folder");
  b.EndFolder();
  b.Folder("Projects");
  b.Folder("calc");
  b.File("Makefile", 612, Dos(2004, 2, 10, 20, 0, 4));
  b.File("README", 1'877, Dos(2004, 2, 10, 20, 1, 30));
  b.File("calc.c", 14'208, Dos(2004, 2, 22, 23, 12, 8));
  b.File("calc.exe", 61'440, Dos(2004, 2, 22, 23, 12, 40));
  b.File("calc.h", 1'931, Dos(2004, 2, 21, 18, 45, 0));
  b.File("parse.c", 8'812, Dos(2004, 2, 22, 22, 58, 16));
  b.File("parse.h", 744, Dos(2004, 2, 21, 18, 46, 10));
  b.EndFolder();
  b.Folder("homepage");
  b.File("index.html", 6'021, Dos(2004, 8, 8, 16, 20, 0));
  b.File("logo.gif", 3'112, Dos(2004, 8, 8, 16, 2, 0));
  b.File("style.css", 2'048, Dos(2004, 8, 8, 16, 21, 30));
  b.EndFolder();
  b.EndFolder();
  b.Folder("Setup");
  b.File("SETUP.LOG", 9'004, Dos(2004, 12, 24, 10, 3, 0));
  b.File("WINZIP.EXE", 2'170'880, Dos(2003, 9, 1, 12, 0, 0));
  // Sizes are plain numbers in the records; no file content is passed to the builder, so large
  // files cost no more here than small ones.
  b.File("install_cd.iso", 681'574'400, Dos(2004, 12, 24, 9, 12, 0));
  b.File("printer_driver.zip", 14'881'210, Dos(2004, 12, 24, 9, 48, 0));
  b.EndFolder();
  b.File("backup.log", 31'412, Dos(2005, 3, 13, 0, 10, 22));
  b.File("desktop.ini", 282, Dos(2005, 3, 13, 0, 0, 0));
  b.EndDisc();

  return b.Take();
}

// The fixed seed makes the generator repeat itself. Changing any of these three values changes the
// example's bytes, and the committed file then has to be remade.
std::vector<std::uint8_t> Synthetic() {
  synth::SynthOptions options;
  options.Files = 2000;
  options.Discs = 2;
  options.Seed = 2004;
  return synth::SynthCatalogue(options);
}

// A small catalogue whose LockText says who holds it.
std::vector<std::uint8_t> Locked() {
  writer::HeaderSpec header;
  // Must be set before the builder is constructed from the header on the next line.
  header.LockText = "in use by KITCHEN-PC";
  DataSetBuilder b(header);
  b.Disc(true, 0, Label("SCANS_2003"));
  b.Folder("Receipts");
  for (std::uint32_t i = 0; i < 5; ++i) {
    // The days come out as 3, 8, 13, 18 and 23 March.
    b.File(Numbered("receipt_", i + 1, 2, ".pdf"), Scatter(180'000, 90'000, i),
           Dos(2003, 3, static_cast<int>(3 + i * 5), 20, 10, 0));
  }
  b.EndFolder();
  b.File("index.txt", 640, Dos(2003, 3, 30, 11, 0, 0));
  b.EndDisc();
  return b.Take();
}

// A default header with no disc after it: the smallest catalogue that still opens.
std::vector<std::uint8_t> HeaderOnly() { return writer::HeaderBytes(writer::HeaderSpec{}); }

// A catalogue whose sixth file record has a zero where its tag should be.
std::vector<std::uint8_t> DamagedRecord() {
  DataSetBuilder b;
  b.Disc(true, 0, Label("WORK_2002"));
  // Collects what File returns for each record, which is used below as the position of that
  // record's tag in the finished bytes.
  std::vector<std::uint32_t> files;
  b.Folder("Reports");
  for (std::uint32_t i = 0; i < 4; ++i) {
    // The months are 1, 4, 7 and 10, and day 28 exists in each of them.
    files.push_back(b.File(Numbered("report_2002-", i + 1, 2, ".doc"), Scatter(30'000, 20'000, i),
                           Dos(2002, static_cast<int>(i * 3 + 1), 28, 17, 30, 0)));
  }
  b.EndFolder();
  b.Folder("Minutes");
  for (std::uint32_t i = 0; i < 4; ++i) {
    files.push_back(b.File(Numbered("minutes_", i + 1, 2, ".txt"), Scatter(3'000, 4'000, i),
                           Dos(2002, static_cast<int>(i + 2), 14, 11, 0, 0)));
  }
  b.EndFolder();
  b.File("contacts.xls", 22'528, Dos(2002, 12, 20, 9, 0, 0));
  b.EndDisc();
  std::vector<std::uint8_t> bytes = b.Take();
  // Reports fill entries 0 to 3 and minutes start at 4, so entry 5 is minutes_02.txt. A reader
  // gets through five files before it meets the zero. The byte is changed after Take, so the
  // builder has already laid out everything behind the damage correctly.
  bytes[files[5]] = 0x00;
  return bytes;
}

// Ordinary text with no catalogue header, for showing how a file of the wrong kind is turned away.
std::vector<std::uint8_t> NotADataSet() {
  const std::string_view text =
      "Shopping list\n"
      "- milk\n"
      "- bread\n"
      "- blank CDs (50)\n"
      "- new CD marker pens\n";
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Two discs of a German household, named in code page 1252 as our writer
// stores every text: letters with accents, the euro sign and a dash, and a
// Polish name with the two letters the code page cannot hold stored as '?'.
std::vector<std::uint8_t> CodePage() {
  DataSetBuilder b;
  b.Disc(true, 0, Label("Urlaub D\xFCsseldorf 2004"));
  b.Folder("D\xFCsseldorf fotos");
  Pictures(b, "K\xF6nigsallee_", 1, 6, ".jpg", 1'400'000, 900'000, 2004, 7, 3, 10, 12);
  Pictures(b, "Rheinufer_", 7, 4, ".jpg", 1'500'000, 800'000, 2004, 7, 4, 17, 40);
  b.EndFolder();
  b.Folder("Caf\xE9s & Restaurants");
  b.File("Caf\xE9 cr\xE8me.jpg", 1'210'433, Dos(2004, 7, 5, 15, 2, 10));
  // The literal is split because a hex escape takes in every hex digit that follows it: written in
  // one piece, the "e" of "e.jpg" would become part of the escape. The same goes for the other
  // split names below.
  b.File(
      "Cr\xE8me br\xFBl\xE9"
      "e.jpg",
      1'388'020, Dos(2004, 7, 5, 15, 40, 0));
  b.File("Speisekarte \x80 Preise.pdf", 86'112, Dos(2004, 7, 5, 16, 0, 0));
  b.EndFolder();
  b.File(
      "Stra\xDF"
      "enbahn \x96 Linienplan.pdf",
      402'551, Dos(2004, 7, 2, 9, 30, 0));
  b.File("Reisekosten \x80.xls", 18'944, Dos(2004, 7, 9, 20, 15, 0));
  b.EndDisc();
  b.Disc(true, 0, Label("Polen \x96 Reise im August"));
  b.Folder(
      "?\xF3"
      "d? 2004");  // "Łódź": catalogued from a name outside the code page
  b.File("Manufaktura.jpg", 2'044'870, Dos(2004, 8, 14, 12, 0, 0));
  b.File("Piotrkowska.jpg", 1'876'004, Dos(2004, 8, 14, 13, 10, 0));
  b.EndFolder();
  // An accented letter inside the extension, on two files, so that extensions outside ASCII are
  // grouped and shown too.
  b.File("Einkaufsliste.b\xE4r", 412, Dos(2004, 8, 1, 8, 0, 0));
  b.File("Gro\xDF.b\xE4r", 9'120, Dos(2004, 8, 1, 8, 5, 0));
  // 0x93 and 0x94 are curly quotation marks in code page 1252 but control codes in ISO 8859-1, so
  // a reader that mixes up the two shows it here.
  b.File("na\xEFve \x93Kunst\x94.txt", 3'300, Dos(2004, 8, 2, 19, 45, 0));
  b.EndDisc();
  return b.Take();
}

using Maker = std::vector<std::uint8_t> (*)();

// The order here is the order in which the names are listed. The count must match the rows: too
// many rows don't compile, while too few leave null entries at the end, which ExampleNames would
// then try to turn into strings.
const std::array<std::pair<const char*, Maker>, 7> kExamples = {{
    {"01-home-discs", HomeDiscs},
    {"02-synthetic", Synthetic},
    {"03-locked", Locked},
    {"04-header-only", HeaderOnly},
    {"05-damaged-record", DamagedRecord},
    {"06-not-a-data-set", NotADataSet},
    {"07-code-page", CodePage},
}};

}  // namespace

// The list is built once, on the first call, and lives until the program ends, so callers may keep
// the reference.
const std::vector<std::string>& ExampleNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const auto& example : kExamples) list.emplace_back(example.first);
    return list;
  }();
  return names;
}

// Runs the maker afresh on each call and replaces what `bytes` held. For an unknown name `bytes`
// is left as it was.
bool ExampleBytes(const std::string& name, std::vector<std::uint8_t>& bytes) {
  for (const auto& example : kExamples) {
    if (name == example.first) {
      bytes = example.second();
      return true;
    }
  }
  return false;
}

}  // namespace kvb::gen
