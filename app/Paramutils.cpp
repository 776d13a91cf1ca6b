/*
 * Keeps the command line in one process-wide list and answers option lookups from it. SetParams
 * replaces the list as a whole, and FindParam and GetParamValue read it through ParamCount and
 * ParamStr. Lookups before SetParams see an empty list.
 */
#include "app/Paramutils.h"

#include <utility>

#include "stats/sizetext.h"
#include "store/AsciiCase.h"

namespace kvb {

namespace {

std::vector<std::string>& Params() {
  static std::vector<std::string> params;
  return params;
}

}  // namespace

void StartProgram(int argc, const char* const* argv) {
  SetParams(argc, argv);
  UseUserDecimalSeparator();
}

void SetParams(int argc, const char* const* argv) {
  std::vector<std::string> params;
  // A null argv entry becomes an empty text, since std::string cannot be built from null.
  for (int i = 0; i < argc; ++i) params.emplace_back(argv[i] != nullptr ? argv[i] : "");
  SetParams(std::move(params));
}

void SetParams(std::vector<std::string> params) { Params() = std::move(params); }

std::int32_t ParamCount() {
  const auto size = static_cast<std::int32_t>(Params().size());
  return size > 0 ? size - 1 : 0;
}

std::string ParamStr(std::int32_t index) {
  if (index < 0 || index >= static_cast<std::int32_t>(Params().size())) return {};
  return Params()[static_cast<std::size_t>(index)];
}

std::string ParamLowerCase(const std::string& text) { return LowerAscii(text); }

std::int32_t FindParam(const std::string& option) {
  const std::string wanted = ParamLowerCase(option);
  // For p, -kvbdir, /d ParamCount is 2, so just parameter 1 is compared.
  for (std::int32_t n = 1; n <= ParamCount() - 1; ++n) {
    if (ParamLowerCase(ParamStr(n)) == wanted) return n;
  }
  return 0;
}

void GetParamValue(const std::string& option, std::string& value) {
  const std::int32_t n = FindParam(option);
  if (n > 0) value = ParamStr(n + 1);
}

}  // namespace kvb
