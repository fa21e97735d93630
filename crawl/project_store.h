// Where a crawl keeps its project between runs: the links still to fetch and the results.
// The projects layer implements it; the crawl only asks for saves and shows what went wrong.
#pragma once

#include <string>

namespace tolvane {

class ProjectStore {
 public:
  virtual ~ProjectStore() = default;
  // Each save replaces its file whole. Empty on success; else which file could not be written
  // and why, with the previous file kept as it was.
  virtual std::string SaveLinks() = 0;
  virtual std::string SaveResults() = 0;
  // Puts the open project at the front of the project list and stores the list.
  virtual void RegisterProject() = 0;
  // The open project has links saved from an earlier crawl (its data file), which a keyword
  // crawl reads on from instead of searching again.
  virtual bool HasSavedLinks() const = 0;
  // Every saved link has been read: the saved links go.
  virtual void ForgetSavedLinks() = 0;
};

}  // namespace tolvane
