/*
 * Draws a link by changing the label's palette as the mouse enters and leaves, and runs the
 * Clicked callback when the left button is released inside it.
 */
#include "ui/link_label.h"

#include <QMouseEvent>

namespace tolvane {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  QFont f = font();
  f.setUnderline(false);
  setFont(f);
  SetTextColor(kLeftColor);
}

QColor LinkLabel::TextColor() const { return palette().color(QPalette::WindowText); }

// A palette cannot be changed in place, so a copy is altered and set again.
void LinkLabel::SetTextColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color);
  setPalette(p);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  SetTextColor(kOverColor);
  QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
  SetTextColor(kLeftColor);
  QLabel::leaveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Released elsewhere after pressing here is no click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      Clicked) {
    Clicked();
  }
}

}  // namespace tolvane
