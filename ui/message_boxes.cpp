#include "ui/message_boxes.h"

#include <QMessageBox>

#include "app/settings.h"
#include "ui/widget_text.h"

namespace tolvane {

namespace {
QMessageBox::StandardButton Run(QWidget* parent, const std::string& text,
                                QMessageBox::StandardButtons buttons) {
  QMessageBox box(QMessageBox::Warning, ToWidgetText(kProductTitle), ToWidgetText(text), buttons,
                  parent);
  box.setObjectName("msgBox");
  return static_cast<QMessageBox::StandardButton>(box.exec());
}
}  // namespace

void MessageBoxes::Show(QWidget* parent, const std::string& text) {
  texts.push_back(text);
  if (automatic_) return;
  Run(parent, text, QMessageBox::Ok);
}

bool MessageBoxes::AskYesNo(QWidget* parent, const std::string& text) {
  texts.push_back(text);
  if (automatic_) {
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  return Run(parent, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace tolvane
