// frmHelp: points to the online help. Modal; its link opens the maker's home page and closes
// the window.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <functional>
#include <string>

class QLabel;

namespace tolvane {

class LinkLabel;

class frmHelp : public QDialog {
 public:
  frmHelp(const std::string& home_page, std::function<void(const std::string&)> open_web_page,
          const QPixmap& logo, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CentreControls();

  std::string home_page_;
  std::function<void(const std::string&)> open_web_page_;
  QLabel* picMark_;
  QLabel* Label1_;
  QLabel* Label2_;
  LinkLabel* lblHelp_;
};

}  // namespace tolvane
