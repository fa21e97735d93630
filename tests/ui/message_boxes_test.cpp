// The real modal boxes: product title, exclamation icon, the right buttons, the answer given.

#include "ui/message_boxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "support/answering_message_boxes.h"

namespace tolvane {
namespace {

// A copy of what the box showed, because the box is closed by the time the test makes its checks.
struct Seen {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Reads the modal box once it is up and presses `press` on it.
void AnswerNextBox(Seen* seen, QMessageBox::StandardButton press) {
  // Must be called before the box is opened: showing it blocks the caller, and the timer then
  // fires inside the box's own event loop.
  QTimer::singleShot(0, [seen, press] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      AnswerNextBox(seen, press);  // not shown yet
      return;
    }
    // Everything is read before the click, which closes the box.
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->icon = box->icon();
    seen->buttons = box->standardButtons();
    box->button(press)->click();
  });
}

TEST(MessageBoxesTest, ModalBoxesCarryTheProductTitleTheExclamationIconAndTheirButtons) {
  ModalMessageBoxes boxes;
  Seen seen;
  AnswerNextBox(&seen, QMessageBox::Ok);
  boxes.Show(nullptr, "You press the stop button !");
  EXPECT_EQ(seen.title, "Orvast Tolvane 3.0");
  EXPECT_EQ(seen.text, "You press the stop button !");
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

  // Both buttons are pressed in turn, so that neither a fixed true nor a fixed false could pass.
  for (const auto answer : {QMessageBox::Yes, QMessageBox::No}) {
    AnswerNextBox(&seen, answer);
    EXPECT_EQ(boxes.AskYesNo(nullptr, "Are you sure to delete it ?"), answer == QMessageBox::Yes);
    EXPECT_EQ(seen.text, "Are you sure to delete it ?");
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
  }
}

TEST(MessageBoxesTest, AutomaticAnswersTakeThePreparedAnswerAndElseNo) {
  AnsweringMessageBoxes boxes;
  // One answer for two questions: the first takes it, and the second finds none left and gets No.
  // Questions and plain messages are recorded in one list, in the order they came.
  boxes.answers = {true};
  EXPECT_TRUE(boxes.AskYesNo(nullptr, "Are you sure to delete it ?"));
  EXPECT_FALSE(boxes.AskYesNo(nullptr, "Are you sure to delete it ?"));
  boxes.Show(nullptr, "All links have been parsed !");
  EXPECT_EQ(boxes.texts,
            (std::vector<std::string>{"Are you sure to delete it ?", "Are you sure to delete it ?",
                                      "All links have been parsed !"}));
}

}  // namespace
}  // namespace tolvane
