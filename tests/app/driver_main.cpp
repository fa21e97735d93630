// ui_driver: the desktop program driven from inside its own process, for what a test cannot
// do in its own: end a process (closing the window during a crawl) and show the window on a
// real display for the documentation's screenshot.
//
//   ui_driver close-during-crawl FOLDER   crawls the sample web slowly, closes the window while
//                                         the crawl runs; the process must end on the spot
//   ui_driver screenshot FOLDER OUT.png   crawls the sample web to its end, saves the window
//   ui_driver docs FOLDER DOCS            today's web: crawls the keyword "flowers" on the
//                                         sample web (SearXNG stand-in, https with the test
//                                         authority trusted) and saves the window, the end box
//                                         and the options dialog's four pages into DOCS

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/application.h"
#include "app/desktop.h"
#include "crawl/crawl_state.h"
#include "support/desktop_harness.h"
#include "tests/fixtureweb/fixture_web.h"
#include "tests/fixtureweb/sample_web.h"
#include "ui/frm_option.h"

namespace {

using tolvane::DesktopProgram;

bool StartAndExtract(DesktopProgram& program, const char* project) {
  if (program.Start() != DesktopProgram::Outcome::kShown) {
    std::fprintf(stderr, "ui_driver: start-up failed: %s\n", program.StartUpError().c_str());
    return false;
  }
  auto* combo = program.window().findChild<QComboBox*>("cmbURL");
  auto* extract = program.window().findChild<QPushButton*>("cmdExtract");
  QTest::keyClicks(combo, project);
  if (!QTest::qWaitFor([&] { return extract->isEnabled(); }, 20000)) {
    std::fprintf(stderr, "ui_driver: Extract never became enabled\n");
    return false;
  }
  QTest::mouseClick(extract, Qt::LeftButton);
  return true;
}

int CloseDuringCrawl(const QString& folder) {
  tolvane::fixture::FixtureWeb web;
  tolvane::fixture::AddSampleWeb(web);
  web.SetBaseLatency(3000);  // no page arrives before the window is closed
  if (!web.Start()) return 2;
  tolvane::testing::SeedSettings(folder, {}, web.ProxyAddress().toStdString(), 1);

  tolvane::FakeConnectivity online;
  DesktopProgram::Options options;
  options.program_folder = folder;
  options.connectivity = &online;
  // end_process stays the real one: the process ends on the spot.
  tolvane::AnsweringMessageBoxes boxes;
  options.boxes = &boxes;
  DesktopProgram program(std::move(options));
  if (!StartAndExtract(program, "www.flowers.test")) return 2;
  const bool running = QTest::qWaitFor(
      [&] {
        return program.app().state().ExtractRunning &&
               web.RequestCount("www.flowers.test", "/") > 0;
      },
      20000);
  if (!running) {
    std::fprintf(stderr, "ui_driver: the crawl never got going\n");
    return 2;
  }
  std::printf("crawl running\n");
  std::fflush(stdout);
  program.window().close();
  std::printf("still alive after close\n");
  return 3;
}

int Screenshot(const QString& folder, const QString& out) {
  tolvane::fixture::FixtureWeb web;
  tolvane::fixture::AddSampleWeb(web);
  if (!web.Start()) return 2;
  tolvane::testing::SeedSettings(folder, {}, web.ProxyAddress().toStdString(), 1);

  tolvane::FakeConnectivity online;
  DesktopProgram::Options options;
  options.program_folder = folder;
  options.connectivity = &online;
  options.end_process = [](int) {};
  tolvane::AnsweringMessageBoxes boxes;
  options.boxes = &boxes;
  DesktopProgram program(std::move(options));
  program.window().move(0, 0);
  program.window().resize(760, 500);
  if (!StartAndExtract(program, "flowers")) return 2;
  if (!QTest::qWaitFor([&] { return !boxes.texts.empty(); }, 120000)) {
    std::fprintf(stderr, "ui_driver: the crawl did not end\n");
    return 2;
  }
  QTest::qWait(300);  // the last repaint
  QWidget& window = program.window();
  QPixmap shot;
  if (QGuiApplication::platformName() == "offscreen") {
    shot = window.grab();
  } else {
    const QRect frame = window.frameGeometry();
    shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  }
  if (!shot.save(out, "PNG")) return 2;
  std::printf("%s: %d addresses, %s\n", qPrintable(out),
              static_cast<int>(program.app().state().AddressCount), boxes.texts.front().c_str());
  return 0;
}

// What a window looks like: the screen's pixels under a real display (frame and all), the
// widget's own drawing offscreen.
QPixmap Picture(QWidget& window) {
  if (QGuiApplication::platformName() == "offscreen") return window.grab();
  const QRect frame = window.frameGeometry();
  return window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
}

bool Save(QWidget& window, const QString& path) {
  window.raise();
  window.activateWindow();
  QTest::qWait(300);  // mapped and painted
  if (!Picture(window).save(path, "PNG")) {
    std::fprintf(stderr, "ui_driver: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

int Docs(const QString& folder, const QString& docs) {
  tolvane::fixture::FixtureWeb web;
  tolvane::fixture::AddSampleWeb(web);
  if (!web.Start()) return 2;
  tolvane::testing::SeedSettings(folder, {}, web.ProxyAddress().toStdString(), 1);
  {
    tolvane::RegistryStore registry(folder + "/Tolvane.ini");
    const std::string advanced(tolvane::kAdvancedKey);
    registry.SetRegValue(advanced, "Web", "today");
    registry.SetRegValue(advanced, "TrustedCertificates", web.CaCertificatePath().toStdString());
    registry.SetRegValue(advanced, "SearchService", "searxng");
    registry.SetRegValue(advanced, "SearxngBase", "http://search.test");
  }

  tolvane::FakeConnectivity online;
  DesktopProgram::Options options;
  options.program_folder = folder;
  options.connectivity = &online;
  options.end_process = [](int) {};
  tolvane::AnsweringMessageBoxes boxes;
  options.boxes = &boxes;
  DesktopProgram program(std::move(options));
  QWidget& window = program.window();
  window.move(40, 40);
  window.resize(760, 500);
  if (!StartAndExtract(program, "flowers")) return 2;
  if (!QTest::qWaitFor([&] { return !boxes.texts.empty(); }, 120000)) {
    std::fprintf(stderr, "ui_driver: the crawl did not end\n");
    return 2;
  }
  QTest::qWait(300);
  std::printf("%d addresses, %s\n", static_cast<int>(program.app().state().AddressCount),
              boxes.texts.front().c_str());
  if (!Save(window, docs + "/main-window.png")) return 2;

  // The end box as the program shows it, over the window.
  QMessageBox end(QMessageBox::Warning, QString::fromStdString(std::string(tolvane::kProductTitle)),
                  QString::fromStdString(boxes.texts.front()), QMessageBox::Ok, &window);
  end.show();
  if (!Save(end, docs + "/end-box.png")) return 2;
  end.close();

  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<tolvane::frmOption*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    auto* tabs = dialog->findChild<QTabBar*>("tabOption");
    const char* pages[] = {"search", "export", "filter", "web"};
    for (int i = 0; i < 4; ++i) {
      tabs->setCurrentIndex(i);
      if (!Save(*dialog, docs + "/options-" + pages[i] + ".png")) break;
    }
    dialog->reject();
  });
  QTest::mouseClick(window.findChild<QPushButton*>("cmdOption"), Qt::LeftButton);
  return QFile::exists(docs + "/options-web.png") ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  if (argc >= 3 && std::strcmp(argv[1], "close-during-crawl") == 0) {
    return CloseDuringCrawl(QString::fromLocal8Bit(argv[2]));
  }
  if (argc >= 4 && std::strcmp(argv[1], "docs") == 0) {
    return Docs(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  }
  if (argc >= 4 && std::strcmp(argv[1], "screenshot") == 0) {
    return Screenshot(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  }
  std::fprintf(stderr,
               "usage: ui_driver close-during-crawl FOLDER | screenshot FOLDER OUT.png | "
               "docs FOLDER DOCS\n");
  return 2;
}
