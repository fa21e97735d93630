#include <QApplication>
#include <QMainWindow>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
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
  QMainWindow window;
  window.setObjectName("frmExtract");
  window.setWindowTitle("Orvast Tolvane");
  window.resize(602, 402);
  window.show();
  return app.exec();
}
