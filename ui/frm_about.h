// frmAbout: the product's logo, title and the maker's home page as a link. Modal; the link
// opens the home page and the window stays open.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <functional>
#include <string>

class QFrame;
class QLabel;
class QPushButton;

namespace tolvane {

class LinkLabel;

class frmAbout : public QDialog {
 public:
  // open_web_page: OpenWebPage, or a test's recorder.
  frmAbout(const std::string& home_page, std::function<void(const std::string&)> open_web_page,
           const QPixmap& logo, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CentreControls();

  std::string home_page_;
  std::function<void(const std::string&)> open_web_page_;
  QLabel* picMark_;
  QLabel* lblSoftwareVersion_;
  QLabel* lblNote_;
  LinkLabel* lblWebPage_;
  QPushButton* cmdOK_;
  QFrame* Line1_;
  QFrame* Line2_;
};

}  // namespace tolvane
