// Lookup of an option among the program's command-line parameters. The
// parameters are captured once at start (SetParams) and numbered as the
// system hands them over: 0 is the program's own path, 1..ParamCount() the
// arguments in order. An option is one whole parameter; its value is the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvb {

// Start-up of the window programs: SetParams, then the user's decimal
// separator (UseUserDecimalSeparator).
void StartProgram(int argc, const char* const* argv);

// Takes the program's parameters; call at start, before any lookup.
void SetParams(int argc, const char* const* argv);
// The same from texts; params[0] stands for the program's path. Tests use this.
void SetParams(std::vector<std::string> params);

// Number of arguments, parameter 0 not counted.
std::int32_t ParamCount();
// Parameter `index`; "" for an index outside 0..ParamCount().
std::string ParamStr(std::int32_t index);

// A copy in which only the bytes "A".."Z" are lowered; every other byte stays.
std::string ParamLowerCase(const std::string& text);

// The number of the first parameter among 1..ParamCount()-1 that equals
// `option` in full once both are lowered; 0 when none does. The last parameter
// is never compared: no value could follow it.
std::int32_t FindParam(const std::string& option);

// When `option` is found, `value` becomes the parameter after it, unchanged;
// otherwise `value` keeps what the caller put there.
void GetParamValue(const std::string& option, std::string& value);

}  // namespace kvb
