// What every console program shares: one command-line style, the arguments
// handed over explicitly, and the usage error. Each program's main() parses
// its arguments into its own Options struct with an ArgScanner and hands it
// to the program's Run function, which does the work and returns the exit
// status (0, 1, or 2 for a usage error).
#pragma once

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/platform_programs.h"
#include "store/platform_folders.h"
#include "text/ConsoleText.h"

namespace kvb {

// The arguments after the program's own name.
inline std::vector<std::string> ProgramArgs(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

// Walks a command line. An argument that starts with "-" and is more than
// "-" is an option, anything else an operand; "--" makes every later argument
// an operand. An option's value is the next argument or, for an option
// written "--name=value", the text after the first "=".
class ArgScanner {
 public:
  explicit ArgScanner(const std::vector<std::string>& args) : args_(args) {}

  // Steps to the next argument, passing over a "--" that ends the options.
  // False when none is left.
  bool Next() {
    while (++at_ < args_.size()) {
      const std::string& arg = args_[at_];
      operand_ = optionsEnded_ || arg.size() < 2 || arg[0] != '-';
      if (!operand_ && arg == "--") {
        optionsEnded_ = true;
        continue;
      }
      const std::size_t eq = arg.find('=');
      inline_ = !operand_ && arg.rfind("--", 0) == 0 && eq != std::string::npos;
      name_ = inline_ ? arg.substr(0, eq) : arg;
      return true;
    }
    return false;
  }

  bool IsOperand() const { return operand_; }
  // The whole argument.
  const std::string& Arg() const { return args_[at_]; }
  // An option's name: the argument, or its part before "=".
  const std::string& Name() const { return name_; }
  // Whether the option was written with "=value".
  bool HasInlineValue() const { return inline_; }
  // The option's value: the text after "=", else the next argument, which is
  // then used up whatever it looks like. False when there is none.
  bool TakeValue(std::string& value) {
    if (inline_) {
      value = Arg().substr(name_.size() + 1);
      return true;
    }
    if (at_ + 1 >= args_.size()) return false;
    value = args_[++at_];
    return true;
  }

 private:
  const std::vector<std::string>& args_;
  std::size_t at_ = static_cast<std::size_t>(-1);
  bool optionsEnded_ = false;
  bool operand_ = false;
  bool inline_ = false;
  std::string name_;
};

// Names a usage error on `err` ("kvbfind: unknown option -x (see --help)")
// and gives the exit status for it.
inline int UsageError(std::string_view program, const std::string& error, std::FILE* err) {
  LineWriter errors(err, platform::IsTerminal(err));
  errors.Line(std::string(program) + ": " + error + " (see --help)");
  return 2;
}

// Runs a program's `body` (returning its exit status). An exception, most
// likely out of memory, is named on `err` with status 2 rather than ending
// the program without a word.
template <typename Body>
int RunGuarded(std::string_view program, std::FILE* err, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(err, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), e.what());
    return 2;
  }
}

// Flushes `out`; when any write to it failed (a full disk, a closed pipe),
// says so ("cannot write the output: no space left on device"), else "".
inline std::string OutputProblem(std::FILE* out) {
  if (FlushOutput(out) && std::ferror(out) == 0) return {};
  const int error = FirstWriteError();
  std::string reason = error != 0 ? std::strerror(error) : "the system gave no reason";
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return "cannot write the output: " + reason;
}

// Flushes `out` and, when any write to it failed, names the failure on
// `err` ("kvbfind: cannot write the output: no space left on device") and
// gives 2, as the core Unix tools do: output that did not arrive is trouble,
// whatever `status` said. Else gives `status`.
inline int CheckedOutput(std::string_view program, std::FILE* out, std::FILE* err, int status) {
  const std::string problem = OutputProblem(out);
  if (problem.empty()) return status;
  std::fprintf(err, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
               problem.c_str());
  return 2;
}

}  // namespace kvb
