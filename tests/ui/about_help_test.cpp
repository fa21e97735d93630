/*
 * Shows the about and help windows and works them through synthetic hover and mouse events,
 * finding the controls by object name. The action that opens a page is passed in, so the tests
 * record the address instead of starting a browser. Both windows use the same kind of link label
 * but differ after a click: the about window stays until its button is pressed, the help window
 * closes at once.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/frm_about.h"
#include "ui/frm_help.h"
#include "ui/link_label.h"

namespace tolvane {
namespace {

void Enter(QWidget* w) {
  // Sent straight to the widget, so the result doesn't depend on where the real pointer is.
  // Delivery is synchronous, and the colour can be checked on return.
  QEnterEvent event(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &event);
}
void Leave(QWidget* w) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(w, &event);
}

void ExpectCentred(QWidget& window, const char* name) {
  auto* w = window.findChild<QWidget*>(name);
  // A failed assertion leaves only this helper; the calling test goes on to its next control.
  ASSERT_NE(w, nullptr) << name;
  // Whole-number division: a control 100 wide in a window 301 wide belongs at 100.
  EXPECT_EQ(w->x(), (window.width() - w->width()) / 2) << name;
}

const std::string kHome = "http://www.tolvane.example";

TEST(AboutWindow, CentredControlsAndALinkThatStaysOpen) {
  std::vector<std::string> opened;
  frmAbout about(
      kHome, [&](const std::string& a) { opened.push_back(a); }, QPixmap());
  about.show();
  EXPECT_EQ(about.windowTitle(), "About Orvast Tolvane 3.0");
  EXPECT_EQ(about.findChild<QLabel*>("lblSoftwareVersion")->text(), "Orvast Tolvane 3.0");
  EXPECT_EQ(about.findChild<QLabel*>("lblNote")->text(), "You can visit web page : ");
  EXPECT_EQ(about.findChild<QPushButton*>("cmdOK")->text(), "&OK");
  for (const char* name : {"picMark", "lblSoftwareVersion", "lblNote", "lblWebPage", "cmdOK"}) {
    ExpectCentred(about, name);
  }
  for (const char* name : {"Line1", "Line2"}) {
    auto* line = about.findChild<QFrame*>(name);
    ASSERT_NE(line, nullptr);
    // The gap on the right must equal the one on the left: in a window 300 wide, a line starting
    // at 10 has to be 280 wide.
    EXPECT_EQ(line->x() + line->width(), about.width() - line->x()) << name;
  }

  auto* link = about.findChild<LinkLabel*>("lblWebPage");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->text(), QString::fromStdString(kHome));
  EXPECT_FALSE(link->font().underline());
  Enter(link);
  EXPECT_EQ(link->TextColor(), QColor(255, 0, 255));
  Leave(link);
  EXPECT_EQ(link->TextColor(), QColor(0, 0, 255));

  // Pressed on the link but released elsewhere: no click.
  QTest::mousePress(link, Qt::LeftButton);
  // The point is relative to the link, so it lies above and to the left of it.
  QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-20, -20));
  EXPECT_TRUE(opened.empty());
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<std::string>{kHome});
  EXPECT_TRUE(about.isVisible());

  QTest::mouseClick(about.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
}

TEST(HelpWindow, TheLinkOpensTheHomePageAndClosesTheWindow) {
  std::vector<std::string> opened;
  frmHelp help(
      kHome, [&](const std::string& a) { opened.push_back(a); }, QPixmap());
  help.show();
  EXPECT_EQ(help.windowTitle(), "Orvast Tolvane Online Help");
  EXPECT_EQ(help.findChild<QLabel*>("Label1")->text(), "Orvast Tolvane Help");
  EXPECT_EQ(help.findChild<QLabel*>("Label2")->text(),
            "Connect to the Internet to view the online help files");
  for (const char* name : {"Label1", "Label2", "lblHelp", "picMark"}) ExpectCentred(help, name);

  auto* link = help.findChild<LinkLabel*>("lblHelp");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->text(), "Open Online Help");
  EXPECT_EQ(link->TextColor(), QColor(0, 0, 255));
  // Hovering has to be checked before the click, which closes the window.
  Enter(link);
  EXPECT_EQ(link->TextColor(), QColor(255, 0, 255));
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<std::string>{kHome});
  EXPECT_FALSE(help.isVisible());
}

TEST(HelpWindow, ClosesEvenWhenNothingCanOpenThePage) {
  // With no action to call, the click must skip the opening and still reach the close.
  frmHelp help(kHome, nullptr, QPixmap());
  help.show();
  QTest::mouseClick(help.findChild<LinkLabel*>("lblHelp"), Qt::LeftButton);
  EXPECT_FALSE(help.isVisible());
}

}  // namespace
}  // namespace tolvane
