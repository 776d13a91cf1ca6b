// Test helpers for the console programs: run a built program with arguments
// and collect its exit status and output, and run a short python3 script over
// a file (to read JSON and CSV back with real parsers).
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::clitest {

using Lines = std::vector<std::string>;

struct Outcome {
  int Status = -1;
  std::string Out;
  std::string Err;
  std::string OutPath;  // where the standard output was kept
  Lines OutLines() const {
    Lines lines;
    std::istringstream in(Out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

#ifdef _WIN32
// For cmd.exe: no argument of these tests holds a double quote.
inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
inline constexpr const char* kNoInput = "NUL";
// cmd takes the outermost quotes off a line that starts with one.
inline std::string ShellLine(const std::string& command) { return "\"" + command + "\""; }
inline bool ExitedNormally(int /*raw*/) { return true; }
inline int ExitStatus(int raw) { return raw; }
#else
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
inline constexpr const char* kNoInput = "/dev/null";
inline std::string ShellLine(const std::string& command) { return command; }
inline bool ExitedNormally(int raw) { return WIFEXITED(raw); }
inline int ExitStatus(int raw) { return WEXITSTATUS(raw); }
#endif

inline std::string FileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = kvb::testutil::ReadAll(path);
  std::string text(bytes.begin(), bytes.end());
#ifdef _WIN32
  // The programs' streams are in text mode there: every line ends in "\r\n".
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
#endif
  return text;
}

// Runs `program` with `args`; standard output and error go to files in `io`
// named after `tag`.
inline Outcome RunProgram(const std::string& program, const Lines& args,
                          const kvb::testutil::TempDir& io, const std::string& tag = "run") {
  std::string command = Quoted(program);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  const std::string out = io.File(tag + ".out"), err = io.File(tag + ".err");
  command += std::string(" <") + kNoInput + " >" + Quoted(out) + " 2>" + Quoted(err);
  int raw = std::system(ShellLine(command).c_str());
  // -1: the shell itself could not be started (Wine now and then fails to
  // start cmd.exe under load). That is not the program's doing: once more.
  if (raw == -1) raw = std::system(ShellLine(command).c_str());
  EXPECT_NE(raw, -1) << "the shell could not be started for " << command;
  EXPECT_TRUE(ExitedNormally(raw)) << command;
  return Outcome{ExitStatus(raw), FileText(out), FileText(err), out};
}

inline bool HavePython() { return std::system("python3 -c pass >/dev/null 2>&1") == 0; }

// Runs python3 `script` with the file `input` as its one argument (sys.argv[1]);
// returns what it prints. The test fails when the script fails.
inline std::string RunPython(const std::string& script, const std::string& input,
                             const kvb::testutil::TempDir& io) {
  const std::string source = io.File("check.py");
  io.Write("check.py", std::vector<std::uint8_t>(script.begin(), script.end()));
  const std::string out = io.File("python.out");
  const std::string command = "PYTHONIOENCODING=utf-8 python3 " + Quoted(source) + " " +
                              Quoted(input) + " >" + Quoted(out) + " 2>&1";
  const int raw = std::system(command.c_str());
  const std::string printed = FileText(out);
  EXPECT_TRUE(ExitedNormally(raw) && ExitStatus(raw) == 0) << printed;
  return printed;
}

// A catalogue of `files` files in one folder, with a damaged byte after them when asked.
inline writer::DataSetBuilder Catalogue(int files, bool damaged) {
  writer::DataSetBuilder b;
  b.Disc();
  b.Folder("d");
  for (int i = 0; i < files; ++i)
    b.File("f" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".jpg"), static_cast<std::uint32_t>(i));
  b.EndFolder();
  if (damaged) b.Byte('Z');
  b.EndDisc();
  return b;
}

}  // namespace kvb::clitest
