// A label that behaves like a hyperlink: magenta while the mouse is over it, blue once it has
// left, never underlined; a click (the button released over the label) calls Clicked.
#pragma once

#include <QColor>
#include <QLabel>
#include <functional>

namespace tolvane {

class LinkLabel : public QLabel {
 public:
  static constexpr QColor kOverColor{255, 0, 255};
  static constexpr QColor kLeftColor{0, 0, 255};

  explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

  QColor TextColor() const;
  std::function<void()> Clicked;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void SetTextColor(const QColor& color);
};

}  // namespace tolvane
