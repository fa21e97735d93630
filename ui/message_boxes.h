// The program's message boxes: the product title, the exclamation icon, OK (or Yes and No for
// the one question). Windows ask through the interface, so a test answers without a modal loop.
#pragma once

#include <string>

class QWidget;

namespace tolvane {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A box with an OK button.
  virtual void Show(QWidget* parent, const std::string& text) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const std::string& text) = 0;
};

// The real boxes, each modal until the user answers.
class ModalMessageBoxes : public MessageBoxes {
 public:
  void Show(QWidget* parent, const std::string& text) override;
  bool AskYesNo(QWidget* parent, const std::string& text) override;
};

}  // namespace tolvane
