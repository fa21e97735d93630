// Message boxes that never show: every text is kept, and questions take the next prepared
// answer, or No (the answer that changes nothing) when none is left.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ui/message_boxes.h"

namespace tolvane {

class AnsweringMessageBoxes : public MessageBoxes {
 public:
  void Show(QWidget*, const std::string& text) override { texts.push_back(text); }
  bool AskYesNo(QWidget*, const std::string& text) override {
    texts.push_back(text);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<bool> answers;        // prepared answers to questions, Yes = true
  std::vector<std::string> texts;  // every text shown or asked, in order
};

}  // namespace tolvane
