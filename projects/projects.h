// Projects: the text of the project box turned into a keyword or an address project with its
// two files, and the list of registered projects kept with the settings.
#pragma once

#include <QString>
#include <QTimer>
#include <functional>
#include <string>

#include "config/settings.h"
#include "crawl/crawl_state.h"
#include "crawl/project_store.h"
#include "crawl/view.h"
#include "projects/project_files.h"

namespace tolvane {

class Projects : public ProjectStore {
 public:
  Projects(CrawlState& state, Settings& settings, SettingsStore& store, ProjectFiles& files,
           EngineView& view, QString program_folder);

  // Prepares the project named by the project box: normalises its text (and writes the result
  // back), derives the search address and the file names, empties results and lists and loads
  // the project's files. Runs on every change of the box's text.
  void PrepareProject();
  // The same for a change the user typed. On today's web the text stays as typed (a blank
  // before the next word must survive): the project is prepared from its tidied form, and
  // what the naming would write back or say waits for NameProject.
  void PrepareTyped();
  // The user is done typing (the box lost the focus, or a crawl starts): today's web applies
  // the naming PrepareTyped held back. The classic web named every keystroke already.
  void NameProject();
  // Puts the project box's project at the front of the project list and stores the list.
  void RegisterProject() override;
  // The open project's data file and report, for the crawl.
  std::string SaveLinks() override;
  std::string SaveResults() override;
  bool HasSavedLinks() const override;
  void ForgetSavedLinks() override;
  // Refills the project box from the list and prepares its first entry.
  void AddProject();
  // A click on an entry of the box's list: that entry moves to the front (in memory only) and
  // tmrText prepares it 100 ms later.
  void PickProject(const std::string& picked);
  void TextTimerTick();
  // The Delete button: asks first, then deletes the project's files and list entry.
  void DeleteProject();
  // The Report button: writes the report and opens it in the desktop's text editor.
  void ExportReport();

  QString DataFolder() const { return program_folder_ + "/data"; }
  QString ReportFolder() const { return program_folder_ + "/report"; }

  bool TextTimerActive() const { return text_timer_.isActive(); }
  // What ExportReport opens the written report with; the desktop's text editor by default.
  void SetReportOpener(std::function<bool(const QString&)> opener) {
    open_report_ = std::move(opener);
  }

 private:
  void Prepare(bool typing);
  void PrepareKeyword(std::string text, bool typing = false);
  void PrepareAddress(const std::string& text);
  void PrepareToday(const std::string& typed, bool typing);
  void SetFiles(const std::string& name);
  void LoadProject();

  CrawlState& state_;
  Settings& settings_;
  SettingsStore& store_;
  ProjectFiles& files_;
  EngineView& view_;
  QString program_folder_;
  QTimer text_timer_;  // tmrText
  std::function<bool(const QString&)> open_report_;
  bool naming_held_back_ = false;  // PrepareTyped left the box's text unnamed
};

}  // namespace tolvane
