/*
 * Builds a fixed-size modal dialog whose children are stacked by hand, without a Qt layout. The
 * constructor fixes each child's vertical place and leaves its horizontal one provisional;
 * CentreControls then derives that from the finished widths, at the end of construction and again
 * at each show. The dialog is the Qt parent of its children, so they are deleted with it.
 */
#include "ui/frm_about.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "config/settings.h"
#include "platform/widget_text.h"
#include "ui/link_label.h"

namespace tolvane {

namespace {
constexpr int kWidth = 360;
constexpr int kHeight = 236;
constexpr int kLineInset = 12;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int top) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  // Outside a layout a label does not fit itself to its text, and centring needs its real width.
  label->adjustSize();
  label->move(0, top);
  return label;
}

QFrame* MakeLine(QWidget* parent, const char* name, int top) {
  auto* line = new QFrame(parent);
  line->setObjectName(name);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  // The width of 10 is provisional; CentreControls stretches the line but keeps this left edge.
  line->setGeometry(kLineInset, top, 10, 2);
  return line;
}
}  // namespace

frmAbout::frmAbout(const std::string& home_page,
                   std::function<void(const std::string&)> open_web_page, const QPixmap& logo,
                   QWidget* parent)
    : QDialog(parent), home_page_(home_page), open_web_page_(std::move(open_web_page)) {
  setObjectName("frmAbout");
  setWindowTitle("About " + ToWidgetText(kProductTitle));
  setModal(true);
  setFixedSize(kWidth, kHeight);

  picMark_ = new QLabel(this);
  picMark_->setObjectName("picMark");
  picMark_->setPixmap(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  picMark_->setGeometry(0, 12, 64, 64);

  lblSoftwareVersion_ = new QLabel(ToWidgetText(kProductTitle), this);
  lblSoftwareVersion_->setObjectName("lblSoftwareVersion");
  QFont title = lblSoftwareVersion_->font();
  // Bold comes before adjustSize, since it changes the width the text needs.
  title.setBold(true);
  lblSoftwareVersion_->setFont(title);
  lblSoftwareVersion_->adjustSize();
  lblSoftwareVersion_->move(0, 86);

  Line1_ = MakeLine(this, "Line1", 114);
  lblNote_ = MakeLabel(this, "lblNote", "You can visit web page : ", 126);

  lblWebPage_ = new LinkLabel(ToWidgetText(home_page_), this);
  lblWebPage_->setObjectName("lblWebPage");
  lblWebPage_->adjustSize();
  lblWebPage_->move(0, 148);
  lblWebPage_->Clicked = [this] {
    // Calling an empty std::function would throw, so without an opener a click does nothing.
    if (open_web_page_) open_web_page_(home_page_);
  };

  Line2_ = MakeLine(this, "Line2", 176);

  cmdOK_ = new QPushButton("&OK", this);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setGeometry(0, 194, 87, 25);
  cmdOK_->setDefault(true);
  connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);

  CentreControls();
}

void frmAbout::showEvent(QShowEvent* event) {
  CentreControls();
  QDialog::showEvent(event);
}

// Dereferences the child pointers unchecked, so it may run only once all of them are created.
void frmAbout::CentreControls() {
  const int w = width();
  for (QWidget* c : {static_cast<QWidget*>(picMark_), static_cast<QWidget*>(lblSoftwareVersion_),
                     static_cast<QWidget*>(lblNote_), static_cast<QWidget*>(lblWebPage_),
                     static_cast<QWidget*>(cmdOK_)}) {
    // In a width of 360 the 87-wide button lands at (360 - 87) / 2 = 136.
    c->move((w - c->width()) / 2, c->y());
  }
  // Each line ends as far from the right edge as it starts from the left.
  for (QFrame* line : {Line1_, Line2_}) {
    // With x at 12 the width becomes 360 - 24 = 336; x itself is unchanged, so repeated calls give
    // the same result.
    line->setGeometry(line->x(), line->y(), w - 2 * line->x(), line->height());
  }
}

}  // namespace tolvane
