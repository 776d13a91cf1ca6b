// A disc's data read and written, on any bytes: facts read from a disc's
// data are written back to the same bytes and read again unchanged; facts
// written with any name read back as written, the label cut at its end and
// the folder at its start as far as the room asks, and the name reads back
// when it is printable.
//
// An input is a disc's kDiscDataSize bytes (zeros after a shorter input),
// then what is written: a name, a label, a folder, the numbers and the cut mark.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_common.h"
#include "store/kvb_discfacts.h"
#include "store/kvb_io.h"
#include "store/kvbdef.h"

namespace kvb::fuzz {
namespace {

bool SameFacts(const TKvbDiscFacts& a, const TKvbDiscFacts& b) {
  return a.Catalogued == b.Catalogued && a.Capacity == b.Capacity && a.Free == b.Free &&
         a.Label == b.Label && a.Folder == b.Folder && a.FolderCut == b.FolderCut;
}

bool Printable(std::string_view name) {
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
      return false;
  }
  return true;
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  // Reading any disc data, then writing what was read.
  std::uint8_t disc[kDiscDataSize] = {};
  std::memcpy(disc, data, std::min<std::size_t>(size, kDiscDataSize));
  TKvbDiscFacts read;
  read.Label = "left as it was";
  if (!KvbReadDiscFacts(disc, read)) {
    KVB_FUZZ_CHECK(read.Label == "left as it was");
  } else {
    const std::size_t nameLength = std::strlen(reinterpret_cast<const char*>(disc));
    KVB_FUZZ_CHECK(nameLength > 0 && nameLength < kDiscDataSize);
    KVB_FUZZ_CHECK(read.Label.size() <= 255 && read.Folder.size() <= 127);
    std::uint8_t again[kDiscDataSize];
    const std::string name(reinterpret_cast<const char*>(disc), nameLength);
    KVB_FUZZ_CHECK(KvbPutDiscData(again, name, &read));
    const std::size_t used =
        nameLength + 1 + kDiscFactsFixedSize + read.Label.size() + read.Folder.size();
    KVB_FUZZ_CHECK(used <= kDiscDataSize && std::memcmp(again, disc, used) == 0);
    TKvbDiscFacts reread;
    KVB_FUZZ_CHECK(KvbReadDiscFacts(again, reread) && SameFacts(reread, read));
  }

  // Writing any name and facts.
  FuzzedDataProvider provider(data + std::min<std::size_t>(size, kDiscDataSize),
                              size - std::min<std::size_t>(size, kDiscDataSize));
  TKvbDiscFacts facts;
  facts.Catalogued = provider.ConsumeIntegral<std::uint32_t>();
  facts.Capacity = provider.ConsumeIntegral<std::uint64_t>();
  facts.Free = provider.ConsumeIntegral<std::uint64_t>();
  facts.FolderCut = provider.ConsumeBool();
  const bool withFacts = provider.ConsumeBool();
  const std::string name = provider.ConsumeRandomLengthString(200);
  facts.Label = provider.ConsumeRandomLengthString(300);
  facts.Folder = provider.ConsumeRemainingBytesAsString();

  std::uint8_t written[kDiscDataSize];
  std::memset(written, 0xA5, sizeof written);
  const bool put = KvbPutDiscData(written, name, withFacts ? &facts : nullptr);
  const std::string kept =
      name.substr(0, std::min<std::size_t>(name.find('\0'), kDiscDataSize - 1));
  KVB_FUZZ_CHECK(std::memcmp(written, kept.data(), kept.size()) == 0 && written[kept.size()] == 0);
  KVB_FUZZ_CHECK(KvbDiscName(written) == (Printable(kept) ? kept : std::string()));
  const std::size_t room = kDiscDataSize - kept.size() - 1;
  KVB_FUZZ_CHECK(put == (withFacts && !kept.empty() && room >= kDiscFactsFixedSize));
  TKvbDiscFacts back;
  if (!put) {
    // Zeros after the name: no facts.
    for (std::size_t i = kept.size(); i < kDiscDataSize; ++i) KVB_FUZZ_CHECK(written[i] == 0);
    KVB_FUZZ_CHECK(!KvbReadDiscFacts(written, back));
    return;
  }
  KVB_FUZZ_CHECK(KvbReadDiscFacts(written, back));
  KVB_FUZZ_CHECK(back.Catalogued == facts.Catalogued && back.Capacity == facts.Capacity &&
                 back.Free == facts.Free);
  // The label keeps its start, the folder its end; the folder gets what room the label leaves.
  const std::size_t free = room - kDiscFactsFixedSize;
  const std::size_t label = std::min({facts.Label.size(), free, std::size_t{255}});
  const std::size_t folder = std::min({facts.Folder.size(), free - label, std::size_t{127}});
  KVB_FUZZ_CHECK(back.Label == facts.Label.substr(0, label));
  KVB_FUZZ_CHECK(back.Folder == facts.Folder.substr(facts.Folder.size() - folder));
  KVB_FUZZ_CHECK(back.FolderCut == (facts.FolderCut || folder < facts.Folder.size()));
}

}  // namespace
}  // namespace kvb::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvb::fuzz::FuzzOne(data, size);
  return 0;
}
