/*
 * Shows a warning box under the product title and waits for the answer; both methods go through
 * Run and differ in the buttons they offer.
 */
#include "ui/message_boxes.h"

#include <QMessageBox>

#include "config/settings.h"
#include "platform/widget_text.h"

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

void ModalMessageBoxes::Show(QWidget* parent, const std::string& text) {
  Run(parent, text, QMessageBox::Ok);
}

bool ModalMessageBoxes::AskYesNo(QWidget* parent, const std::string& text) {
  // Any answer other than Yes, closing the box included, counts as no.
  return Run(parent, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace tolvane
