// The program's message boxes: the product title, the exclamation icon, OK (or Yes and No for
// the one question). Tests have them answered without a modal loop.
#pragma once

#include <deque>
#include <string>
#include <vector>

class QWidget;

namespace tolvane {

class MessageBoxes {
 public:
  // A modal box with an OK button.
  void Show(QWidget* parent, const std::string& text);
  // A modal question with Yes and No; true for Yes.
  bool AskYesNo(QWidget* parent, const std::string& text);

  // With automatic answers no box is shown: questions take the next prepared answer, or No
  // (the answer that changes nothing) when none is left.
  void AnswerAutomatically(bool on) { automatic_ = on; }
  bool Automatic() const { return automatic_; }

  std::deque<bool> answers;        // prepared answers to questions, Yes = true
  std::vector<std::string> texts;  // every text shown or asked, in order

 private:
  bool automatic_ = false;
};

}  // namespace tolvane
