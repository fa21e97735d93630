// The two files that keep a project between runs: the data file (the links still waiting in
// the eleven lists) and the report file (the results, readable, and read back on opening).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "crawl/crawl_state.h"

namespace tolvane {

class TextFileWriter;

class ProjectFiles {
 public:
  ProjectFiles(CrawlState& state, const Settings& settings);

  // Replaces state.DataFile with the pending links of every list. On failure the previous file
  // stays whole, status panel 1 names the file and the reason, and the result is false.
  bool SaveDataFile();
  // Files the lines of state.DataFile into the (cleared) lists. False when the file is not
  // accepted: unreadable, empty, or its first line is not the banner line.
  bool LoadDataFile();
  // Replaces state.ReportFile with the unmarked rows of Addresses, in the form the Export
  // setting chooses. Failure is reported as for SaveDataFile.
  bool WriteReport();
  // Appends the rows found in state.ReportFile to Addresses and raises AddressCount.
  void LoadReport();

  // Called once for every line LoadDataFile files, so a window can show that loading goes on.
  std::function<void()> LineFiled;

  // The last failure to read or write a file, naming the file and the reason; empty if none
  // since ClearProblem. The files never write to the window: their callers show it.
  const std::string& LastProblem() const { return problem_; }
  void ClearProblem() { problem_.clear(); }

 private:
  void TellProblem(std::string text);
  bool Finish(TextFileWriter& writer, const std::string& path);

  CrawlState& state_;
  const Settings& settings_;
  std::string problem_;
};

// The report's rows as LoadReport finds them in a report's text, in the order it appends them.
std::vector<AddressItem> ParseReport(std::string_view text);

}  // namespace tolvane
