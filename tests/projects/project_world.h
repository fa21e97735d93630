// A program folder in a temporary directory with everything the project operations need.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "config/registry_store.h"
#include "config/settings.h"
#include "crawl/crawl_state.h"
#include "projects/project_files.h"
#include "projects/projects.h"
#include "support/recording_view.h"

namespace tolvane {

// Data files and reports written by the tests start with this line; a data file with a different
// first line is not loaded.
inline std::string Banner() { return "Orvast Tolvane, http://www.tolvane.example"; }

// Lines joined with CR LF, each one ended.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Opened without the Text flag, so CR LF comes back unchanged. A file that cannot be opened gives
// "<missing>", which keeps it apart from an empty file in a comparison.
inline std::string ReadBytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

// Replaces any old content and creates the file, but not its folder. A failed open throws, so a
// test does not go on without its input.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path);
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

struct ProjectWorld {
  ProjectWorld() {
    QDir(folder).mkpath("data");
    QDir(folder).mkpath("report");
    store.StoreDefaults();
    settings.Web = WebMode::kClassic;  // a test of today's typed addresses says so
    // Records the path instead of starting a viewer; returning true reports success.
    projects.SetReportOpener([this](const QString& path) {
      opened.push_back(path.toStdString());
      return true;
    });
  }
  std::string Data(const std::string& name) const { return data + "/" + name; }
  std::string Report(const std::string& name) const { return report + "/" + name; }
  std::string Stored(const std::string& name) const {
    return registry.GetRegValue(std::string(kSettingsKey), name);
  }
  // Types text into the project box.
  void Type(const std::string& text) {
    // PrepareProject() takes no text and reads the box, so the box is filled first.
    view.combo_text = text;
    projects.PrepareProject();
  }

  // Members are built in this order and destroyed in reverse: the paths need dir, and store, files
  // and projects are given objects declared above them. dir goes last and removes the folder with
  // its content.
  QTemporaryDir dir;
  QString folder = dir.path();
  std::string data = (folder + "/data").toStdString();
  std::string report = (folder + "/report").toStdString();
  RegistryStore registry{dir.filePath("Tolvane.ini")};
  Settings settings;
  SettingsStore store{registry, settings};
  CrawlState state;
  RecordingView view;
  ProjectFiles files{state, settings};
  Projects projects{state, settings, store, files, view, folder};
  std::vector<std::string> opened;
};

}  // namespace tolvane
