// The options dialog's "&Web" page: which web the program is made for and the settings of
// today's web. Unlike the other pages, whose controls store at once, its edits wait for the
// dialog's "&OK" (stored with the Advanced settings, SettingsStore::StoreAdvanced), because a
// half-typed certificate path or a web switched by a stray click must not reach a crawl.
//
// The link depth follows the web chosen (2 today, 1 classic) until the user changes it; from
// then on it is kept as set, whatever the web, until "Default" gives it back to the web. Only
// a depth the user set is stored, so an unset depth stays unset.
#pragma once

#include <QFrame>
#include <cstdint>
#include <string>

#include "config/settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tolvane {

class frmOptionWeb : public QFrame {
 public:
  // Filled from settings: Web, MaxLinkDepth (its effective value shown), TrustedCertificates,
  // ObeyRobots, Render.
  explicit frmOptionWeb(const Settings& settings, QWidget* parent = nullptr);

  // Why the page's values cannot be kept (a certificate file holding no certificate), or
  // empty when they can.
  std::string Problem() const;
  // The page's values into settings.
  void ApplyTo(Settings& settings) const;

 private:
  WebMode ChosenWeb() const;
  int64_t WebDefaultDepth() const;
  void WebChosen();
  void DepthToDefault();
  void BrowseCertificates();

  QComboBox* cmbWeb_ = nullptr;
  QSpinBox* spnMaxLinkDepth_ = nullptr;
  QPushButton* cmdDefaultDepth_ = nullptr;
  QLineEdit* txtTrustedCertificates_ = nullptr;
  QPushButton* cmdBrowseCertificates_ = nullptr;
  QCheckBox* chkObeyRobots_ = nullptr;
  QComboBox* cmbRender_ = nullptr;
  bool depth_set_ = false;  // the user chose the depth (or it was stored chosen)
};

}  // namespace tolvane
