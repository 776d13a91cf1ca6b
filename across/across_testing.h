// Helpers for the tests of the cross-catalogue library and its programs:
// catalogues written by our writer into a temporary folder, a program's
// output caught in files, and python3 to read JSON and CSV back with real parsers.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::acrosstest {

// DiscData holding `name` as our writer keeps disc names.
inline std::vector<std::uint8_t> DiscData(std::string_view name) {
  std::vector<std::uint8_t> data(name.begin(), name.end());
  data.push_back(0);
  return data;
}

// Writes a catalogue described by `build` as `name` in `dir`; returns its path.
inline std::string WriteCatalogue(const kvb::testutil::TempDir& dir, const std::string& name,
                                  const std::function<void(writer::DataSetBuilder&)>& build) {
  writer::DataSetBuilder builder;
  build(builder);
  const std::string path = dir.File(name);
  std::string error;
  EXPECT_TRUE(writer::SaveNewFile(path, builder.Bytes(), &error)) << error;
  return path;
}

// What a program's work function wrote and returned.
struct Outcome {
  int Status = -1;
  std::string Out;
  std::string Err;
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(Out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

inline std::string ReadStream(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// Runs `work(out, err)` with both streams caught in temporary files.
inline Outcome Capture(const std::function<int(std::FILE*, std::FILE*)>& work) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Outcome outcome;
  if (out == nullptr || err == nullptr) {
    ADD_FAILURE() << "no temporary file for the program's output";
    if (out != nullptr) std::fclose(out);
    if (err != nullptr) std::fclose(err);
    return outcome;
  }
  outcome.Status = work(out, err);
  outcome.Out = ReadStream(out);
  outcome.Err = ReadStream(err);
  return outcome;
}

// Runs python3 `script` with `input` written to a file given as sys.argv[1];
// returns what it prints. The test fails when the script fails.
inline std::string RunPython(const std::string& script, const std::string& input,
                             const kvb::testutil::TempDir& dir) {
  dir.Write("check.py", std::vector<std::uint8_t>(script.begin(), script.end()));
  const std::string data =
      dir.Write("input.txt", std::vector<std::uint8_t>(input.begin(), input.end()));
  const std::string out = dir.File("python.out");
  const std::string command = "PYTHONIOENCODING=utf-8 python3 '" + dir.File("check.py") + "' '" +
                              data + "' >'" + out + "' 2>&1";
  const int raw = std::system(command.c_str());
  const std::vector<std::uint8_t> bytes = kvb::testutil::ReadAll(out);
  const std::string printed(bytes.begin(), bytes.end());
#ifdef _WIN32
  EXPECT_EQ(raw, 0) << printed;
#else
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << printed;
#endif
  return printed;
}

}  // namespace kvb::acrosstest
