/*
 * Brings the desktop program up and turns the result into an exit code: 0 when another copy
 * already runs in the program folder, 1 without a display or after a failed start, otherwise what
 * the event loop returns.
 */
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/desktop.h"
#include "platform/system_services.h"

int main(int argc, char** argv) {
  // Tested before QApplication is made, since Qt aborts the process when it cannot open a display.
  // QT_QPA_PLATFORM counts too: it can choose a platform that needs none, such as offscreen.
  const bool has_display = std::getenv("DISPLAY") != nullptr ||
                           std::getenv("WAYLAND_DISPLAY") != nullptr ||
                           std::getenv("QT_QPA_PLATFORM") != nullptr;
  if (!has_display) {
    std::fprintf(stderr,
                 "Orvast Tolvane needs a graphical display, and none was found (DISPLAY is not "
                 "set).\nUse tolvane-cli to crawl from the command line: tolvane-cli --help\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("OrvastTolvane");
  QApplication::setDesktopFileName("tolvane");
  // The window may be hidden in the notification area while a dialog closes; only the close
  // box and "E&xit" end the program.
  QApplication::setQuitOnLastWindowClosed(false);

  tolvane::DesktopProgram::Options options;
  options.program_folder = tolvane::DefaultProgramFolder();
  // Declared after app and so destroyed before it: widgets must not outlive QApplication.
  tolvane::DesktopProgram program(std::move(options));
  switch (program.Start()) {
    case tolvane::DesktopProgram::Outcome::kInUse:
      return 0;
    case tolvane::DesktopProgram::Outcome::kFailed:
      std::fprintf(stderr, "tolvane: %s\n", program.StartUpError().c_str());
      return 1;
    case tolvane::DesktopProgram::Outcome::kShown:
      break;
  }
  return app.exec();
}
