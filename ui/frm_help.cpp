/*
 * Builds the small help window and centres its picture and texts across it. The constructor gives
 * each control its y and leaves x at 0; CentreControls, run at the end of construction and again
 * on each show, works out x. A click on the link hands the home page to the function the caller
 * passed in.
 */
#include "ui/frm_help.h"

#include <QLabel>

#include "ui/link_label.h"

namespace tolvane {

namespace {
constexpr int kWidth = 360;
constexpr int kHeight = 176;
}  // namespace

frmHelp::frmHelp(const std::string& home_page,
                 std::function<void(const std::string&)> open_web_page, const QPixmap& logo,
                 QWidget* parent)
    : QDialog(parent), home_page_(home_page), open_web_page_(std::move(open_web_page)) {
  setObjectName("frmHelp");
  setWindowTitle("Orvast Tolvane Online Help");
  setModal(true);
  setFixedSize(kWidth, kHeight);

  picMark_ = new QLabel(this);
  picMark_->setObjectName("picMark");
  picMark_->setPixmap(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  picMark_->setGeometry(0, 12, 64, 64);

  Label1_ = new QLabel("Orvast Tolvane Help", this);
  Label1_->setObjectName("Label1");
  QFont title = Label1_->font();
  title.setBold(true);
  Label1_->setFont(title);
  // Measured after the bold font is set, or the wider text could be cut off.
  Label1_->adjustSize();
  Label1_->move(0, 86);

  Label2_ = new QLabel("Connect to the Internet to view the online help files", this);
  Label2_->setObjectName("Label2");
  Label2_->adjustSize();
  Label2_->move(0, 114);

  lblHelp_ = new LinkLabel("Open Online Help", this);
  lblHelp_->setObjectName("lblHelp");
  lblHelp_->adjustSize();
  lblHelp_->move(0, 142);
  lblHelp_->Clicked = [this] {
    if (open_web_page_) open_web_page_(home_page_);
    // Without a browser nothing opens; the window closes all the same.
    close();
  };

  CentreControls();
}

void frmHelp::showEvent(QShowEvent* event) {
  CentreControls();
  QDialog::showEvent(event);
}

// Only x changes; y stays where the constructor put it. In the width of 360 the 64 wide picture
// lands at (360 - 64) / 2 = 148.
void frmHelp::CentreControls() {
  const int w = width();
  for (QWidget* c : {static_cast<QWidget*>(Label1_), static_cast<QWidget*>(Label2_),
                     static_cast<QWidget*>(lblHelp_), static_cast<QWidget*>(picMark_)}) {
    c->move((w - c->width()) / 2, c->y());
  }
}

}  // namespace tolvane
