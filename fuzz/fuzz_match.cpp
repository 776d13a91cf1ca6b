// The match filter's tests on a mask, a name and bounds from the input:
// KvbMaskMatch against the star-mask rules, and KvbNameMatch, KvbFolderMatch
// and KvbFileMatch against what they are made of, with their case rules and
// the upper-casing of the caller's mask.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "store/kvb_comp.h"

namespace kvb::fuzz {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Every ASCII letter whose bit in `pattern` (cycling) is set changes its case.
std::string FlipCase(std::string text, std::uint64_t pattern) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char& c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter && ((pattern >> (i % 64)) & 1)) c = static_cast<char>(c ^ 0x20);
  }
  return text;
}

bool Contains(std::string_view name, std::string_view part) {
  return name.find(part) != std::string_view::npos;
}
bool StartsWith(std::string_view name, std::string_view part) {
  return name.size() >= part.size() && name.substr(0, part.size()) == part;
}
bool EndsWith(std::string_view name, std::string_view part) {
  return name.size() >= part.size() && name.substr(name.size() - part.size()) == part;
}

// The star-mask table: a star counts only as the first or the last character.
bool MaskRule(std::string_view mask, std::string_view name) {
  if (mask.empty()) return true;
  const bool first = mask.front() == '*';
  const bool last = mask.back() == '*';
  if (first && last) {
    const std::string_view core = mask.size() > 2 ? mask.substr(1, mask.size() - 2) : "";
    return !core.empty() && Contains(name, core);
  }
  if (first) return EndsWith(name, mask.substr(1));
  if (last) return StartsWith(name, mask.substr(0, mask.size() - 1));
  return Contains(name, mask);
}

// The name condition, restated for a name read up to its first zero byte.
bool NameRule(const std::string& mask, std::uint32_t flags, std::string_view name) {
  if (mask.empty()) return true;
  const bool exact = (flags & MF_EXACT) != 0;
  if (flags & MF_CASE) return exact ? name == mask : MaskRule(mask, name);
  const std::string key = Upper(std::string(name));
  const std::string upperMask = Upper(mask);
  return exact ? key == upperMask : MaskRule(upperMask, key);
}

void CheckMaskForms(std::string_view core, std::string_view name) {
  // "*x*" contains, "*x" ends with, "x*" begins with, "x" contains; "*" and "**" match nothing.
  KVB_FUZZ_CHECK(!KvbMaskMatch("*", std::string(name)));
  KVB_FUZZ_CHECK(!KvbMaskMatch("**", std::string(name)));
  KVB_FUZZ_CHECK(KvbMaskMatch("", std::string(name)));
  if (core.empty()) return;
  const std::string x(core);
  const std::string n(name);
  KVB_FUZZ_CHECK(KvbMaskMatch("*" + x + "*", n) == Contains(name, core));
  if (core.back() != '*') KVB_FUZZ_CHECK(KvbMaskMatch("*" + x, n) == EndsWith(name, core));
  if (core.front() != '*') KVB_FUZZ_CHECK(KvbMaskMatch(x + "*", n) == StartsWith(name, core));
  if (core.front() != '*' && core.back() != '*') {
    KVB_FUZZ_CHECK(KvbMaskMatch(x, n) == Contains(name, core));
  }
  // A name always contains itself.
  KVB_FUZZ_CHECK(KvbMaskMatch("*" + n + "*", n) == !n.empty());
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  TKvbFilter filter{};
  filter.Flags = provider.ConsumeIntegral<std::uint16_t>();
  filter.Size = provider.ConsumeIntegral<std::uint32_t>();
  filter.Date = provider.ConsumeIntegral<std::int32_t>();
  const std::uint32_t fileSize = provider.ConsumeIntegral<std::uint32_t>();
  const std::int32_t fileStamp = provider.ConsumeIntegral<std::int32_t>();
  const std::uint64_t flips = provider.ConsumeIntegral<std::uint64_t>();
  const std::string mask = provider.ConsumeRandomLengthString(64);
  const std::string raw = provider.ConsumeRemainingBytesAsString();  // may hold zero bytes
  filter.Mask = mask;
  // Names are read up to their first zero byte.
  const std::string name = raw.substr(0, raw.find('\0'));

  KVB_FUZZ_CHECK(KvbMaskMatch(mask, name) == MaskRule(mask, name));
  CheckMaskForms(mask, name);

  // The name condition, and what it leaves in the caller's mask.
  const bool caseSensitive = (filter.Flags & MF_CASE) != 0;
  TKvbFilter tested = filter;
  const bool named = KvbNameMatch(raw.c_str(), &tested);
  KVB_FUZZ_CHECK(named == NameRule(mask, filter.Flags, name));
  KVB_FUZZ_CHECK(tested.Mask == (caseSensitive ? mask : Upper(mask)));
  KVB_FUZZ_CHECK(tested.Flags == filter.Flags && tested.Size == filter.Size &&
                 tested.Date == filter.Date);
  // The mask left upper-cased gives the same answer on the next test.
  KVB_FUZZ_CHECK(KvbNameMatch(raw.c_str(), &tested) == named);

  if (!caseSensitive) {
    // Without MF_CASE: as with MF_CASE on the upper-cased texts, and blind to letter case.
    TKvbFilter upper = filter;
    upper.Mask = Upper(mask);
    upper.Flags |= MF_CASE;
    KVB_FUZZ_CHECK(KvbNameMatch(Upper(name).c_str(), &upper) == named);
    KVB_FUZZ_CHECK(upper.Mask == Upper(mask));
    TKvbFilter flipped = filter;
    flipped.Mask = FlipCase(mask, ~flips);
    KVB_FUZZ_CHECK(KvbNameMatch(FlipCase(name, flips).c_str(), &flipped) == named);
  }
  if (mask.empty()) KVB_FUZZ_CHECK(named);

  // Folders: the name alone, whatever MF_NAME says; a null filter passes.
  const _int_Folder folder{raw};
  TKvbFilter forFolder = filter;
  KVB_FUZZ_CHECK(KvbFolderMatch(folder, &forFolder) == named);
  KVB_FUZZ_CHECK(forFolder.Mask == tested.Mask);
  KVB_FUZZ_CHECK(KvbFolderMatch(folder, nullptr));

  // Files: name (with MF_NAME), then date, then size; the second text is never looked at.
  const _int_File file{fileSize, fileStamp, raw, mask};
  TKvbFilter forFile = filter;
  const bool passes = KvbFileMatch(file, &forFile);
  KVB_FUZZ_CHECK(passes == (((filter.Flags & MF_NAME) == 0 || named) &&
                            DateAndSizeRule(filter, fileStamp, fileSize)));
  const _int_File otherExtra{fileSize, fileStamp, raw, raw + "*"};
  forFile = filter;
  KVB_FUZZ_CHECK(KvbFileMatch(otherExtra, &forFile) == passes);
  KVB_FUZZ_CHECK(KvbFileMatch(file, nullptr));
}

}  // namespace
}  // namespace kvb::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvb::fuzz::FuzzOne(data, size);
  return 0;
}
