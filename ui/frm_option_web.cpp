/*
 * Builds the page's controls, fills them from a Settings once, and writes them back only when
 * ApplyTo is called. The depth box shows either a depth the user set or the chosen web's default,
 * and depth_set_ tells which, so code that changes the box itself does it with the signals
 * blocked. Each combo box item carries the setting's stored name as its data, and that name, not
 * the caption, is parsed back. Problem checks the certificate file and has to be asked before
 * ApplyTo, which checks nothing.
 */
#include "ui/frm_option_web.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <cctype>
#include <optional>

#include "crawl/curl_fetcher.h"
#include "crawl/web_rules.h"

namespace tolvane {

namespace {

// Returns the pointer it was given, in its own type, so a widget can be created, named and placed
// in one expression.
template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QLabel* Note(QWidget* page, const char* name, const char* text) {
  auto* label = Named(new QLabel(text, page), name);
  label->setWordWrap(true);
  label->setEnabled(false);  // drawn grey: it explains, it is not a control
  return label;
}

// Shared by the spin box's range and the clamp on the value filled in, so the two cannot drift
// apart.
constexpr int64_t kMinDepth = 1, kMaxDepth = 5;

}  // namespace

// Captions go in column 0, the stretching control in column 1 and its button in column 2, with a
// note on the row below each. The page is the parent of every widget and deletes them with itself.
frmOptionWeb::frmOptionWeb(const Settings& settings, QWidget* parent) : QFrame(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setVerticalSpacing(2);
  grid->setColumnStretch(1, 1);

  grid->addWidget(Named(new QLabel("Web", this), "lblWeb"), 0, 0);
  cmbWeb_ = Named(new QComboBox(this), "cmbWeb");
  // The fill below picks these items by position, so today's web must stay at index 0 and classic
  // at index 1.
  cmbWeb_->addItem("Today's web", QString::fromLatin1(WebModeName(WebMode::kToday)));
  cmbWeb_->addItem("Classic", QString::fromLatin1(WebModeName(WebMode::kClassic)));
  grid->addWidget(cmbWeb_, 0, 1, 1, 2);
  grid->addWidget(Note(this, "lblWebNote",
                       "Today: https, links read as a browser reads them, robots.txt. "
                       "Classic: plain http, exactly as the program first worked."),
                  1, 0, 1, 3);

  grid->addWidget(Named(new QLabel("Link depth", this), "lblMaxLinkDepth"), 2, 0);
  spnMaxLinkDepth_ = Named(new QSpinBox(this), "spnMaxLinkDepth");
  spnMaxLinkDepth_->setRange(kMinDepth, kMaxDepth);
  grid->addWidget(spnMaxLinkDepth_, 2, 1);
  cmdDefaultDepth_ = Named(new QPushButton("&Default", this), "cmdDefaultDepth");
  grid->addWidget(cmdDefaultDepth_, 2, 2);
  grid->addWidget(Note(this, "lblMaxLinkDepthNote",
                       "Clicks followed from a site's first page, 1 to 5. Until changed it "
                       "follows the web: 2 today, 1 classic."),
                  3, 0, 1, 3);

  grid->addWidget(Named(new QLabel("Certificates", this), "lblTrustedCertificates"), 4, 0);
  txtTrustedCertificates_ = Named(new QLineEdit(this), "txtTrustedCertificates");
  grid->addWidget(txtTrustedCertificates_, 4, 1);
  cmdBrowseCertificates_ = Named(new QPushButton("&Browse...", this), "cmdBrowseCertificates");
  grid->addWidget(cmdBrowseCertificates_, 4, 2);
  grid->addWidget(Note(this, "lblTrustedCertificatesNote",
                       "A PEM file of extra authorities to trust for https (a company proxy, "
                       "your own server). Empty: the system's only."),
                  5, 0, 1, 3);

  chkObeyRobots_ = Named(new QCheckBox("Obey &robots.txt", this), "chkObeyRobots");
  grid->addWidget(chkObeyRobots_, 6, 0, 1, 3, Qt::AlignLeft);
  grid->addWidget(Note(this, "lblObeyRobotsNote",
                       "Pages a site's robots.txt forbids are not read. Untick only for a site "
                       "you own. Only today's web reads robots.txt."),
                  7, 0, 1, 3);

  grid->addWidget(Named(new QLabel("Render", this), "lblRender"), 8, 0);
  cmbRender_ = Named(new QComboBox(this), "cmbRender");
  cmbRender_->addItem("Where scripts are needed",
                      QString::fromLatin1(RenderModeName(RenderMode::kAuto)));
  cmbRender_->addItem("Every page", QString::fromLatin1(RenderModeName(RenderMode::kAlways)));
  cmbRender_->addItem("Never", QString::fromLatin1(RenderModeName(RenderMode::kNever)));
  grid->addWidget(cmbRender_, 8, 1, 1, 2);
  const bool has_browser = !HeadlessBrowserPath().empty();
  grid->addWidget(
      Note(this, "lblRenderNote",
           has_browser ? "Pages whose addresses only appear once their scripts run are read "
                         "in a headless browser too (today's web). Slower; every page, "
                         "slower still."
                       : "Install chromium-headless-shell to read pages whose addresses "
                         "only appear once their scripts run."),
      9, 0, 1, 3);
  // Row 10 holds nothing and takes the spare height, which keeps the rows above together at the
  // top.
  grid->setRowStretch(10, 1);

  cmbWeb_->setCurrentIndex(settings.Web == WebMode::kClassic ? 1 : 0);
  // A depth outside the range is shown clamped: an effective depth of 9 appears as 5, and if it
  // was a set one, ApplyTo then stores 5.
  depth_set_ = settings.MaxLinkDepth.has_value();
  spnMaxLinkDepth_->setValue(
      static_cast<int>(std::clamp(WebRulesOf(settings).LinkDepth(settings), kMinDepth, kMaxDepth)));
  cmdDefaultDepth_->setEnabled(depth_set_);
  txtTrustedCertificates_->setText(QString::fromStdString(settings.TrustedCertificates));
  chkObeyRobots_->setChecked(settings.ObeyRobots != 0);
  // findData gives -1 for a name the box does not hold, and the max turns that into the first item
  // instead of an empty box.
  cmbRender_->setCurrentIndex(
      std::max(0, cmbRender_->findData(QString::fromLatin1(RenderModeName(settings.Render)))));
  // Without a browser the choice is locked but still filled in, so ApplyTo hands back the stored
  // mode unchanged.
  cmbRender_->setEnabled(has_browser);

  // Connected after the fill, so only the user's changes count as choosing a depth.
  connect(cmbWeb_, &QComboBox::currentIndexChanged, this, &frmOptionWeb::WebChosen);
  // valueChanged comes only when the number really changes, so typing the default again does not
  // count as setting a depth.
  connect(spnMaxLinkDepth_, &QSpinBox::valueChanged, this, [this] {
    depth_set_ = true;
    cmdDefaultDepth_->setEnabled(true);
  });
  connect(cmdDefaultDepth_, &QPushButton::clicked, this, &frmOptionWeb::DepthToDefault);
  connect(cmdBrowseCertificates_, &QPushButton::clicked, this, &frmOptionWeb::BrowseCertificates);
}

// Reads the name stored with the item back into a mode; a name that does not parse counts as
// today's web.
WebMode frmOptionWeb::ChosenWeb() const {
  return ParseWebMode(cmbWeb_->currentData().toString().toStdString()).value_or(WebMode::kToday);
}

// Asks the combo box, not the settings the page was filled from, so a switch not yet confirmed
// already counts.
int64_t frmOptionWeb::WebDefaultDepth() const { return WebRulesOf(ChosenWeb()).default_link_depth; }

// Moves an unset depth along with the web, from 2 to 1 on a switch to classic. Without the blocker
// the spin box's handler would take that 1 for the user's choice, and switching back would leave
// it at 1.
void frmOptionWeb::WebChosen() {
  if (depth_set_) return;
  const QSignalBlocker quiet(spnMaxLinkDepth_);
  spnMaxLinkDepth_->setValue(static_cast<int>(WebDefaultDepth()));
}

// The blocker matters here too: setValue would otherwise run the handler that sets depth_set_ and
// enables the button again, undoing the reset.
void frmOptionWeb::DepthToDefault() {
  depth_set_ = false;
  {
    const QSignalBlocker quiet(spnMaxLinkDepth_);
    spnMaxLinkDepth_->setValue(static_cast<int>(WebDefaultDepth()));
  }
  cmdDefaultDepth_->setEnabled(false);
}

// Puts the chosen path into the text box and nothing more; the file is not read until Problem is
// asked. Cancelling leaves the text as it was.
void frmOptionWeb::BrowseCertificates() {
  QFileDialog dialog(this, "Trusted certificates");
  dialog.setObjectName("dlgTrustedCertificates");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({"PEM certificates (*.pem *.crt *.cer)", "All files (*)"});
  const QString current = txtTrustedCertificates_->text().trimmed();
  if (!current.isEmpty()) dialog.selectFile(current);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  txtTrustedCertificates_->setText(QDir::toNativeSeparators(dialog.selectedFiles().front()));
}

std::string frmOptionWeb::Problem() const {
  const std::string path = txtTrustedCertificates_->text().trimmed().toStdString();
  if (path.empty()) return {};
  // isFile is false for a folder as well as for a missing path, so both stop here before the
  // certificates are read.
  if (!QFileInfo(QString::fromStdString(path)).isFile()) {
    return "The certificate file " + path + " does not exist.";
  }
  // The fetcher's own reading decides, so what is accepted here is what a crawl will trust.
  std::string problem = TrustedCertificatesProblem(path);
  // The reason arrives as a fragment and leaves as a sentence, with a capital and a full stop. The
  // test for empty comes first because there is no first character to change in an empty string.
  if (!problem.empty()) problem[0] = static_cast<char>(std::toupper(problem[0]));
  return problem.empty() ? problem : problem + ".";
}

// The path is trimmed just as in Problem, so the path stored is the one that was checked. An unset
// depth is written as nullopt, not as the number on show, so it goes on following the web.
void frmOptionWeb::ApplyTo(Settings& settings) const {
  settings.Web = ChosenWeb();
  settings.MaxLinkDepth =
      depth_set_ ? std::optional<int64_t>(spnMaxLinkDepth_->value()) : std::nullopt;
  settings.TrustedCertificates = txtTrustedCertificates_->text().trimmed().toStdString();
  settings.ObeyRobots = chkObeyRobots_->isChecked() ? 1 : 0;
  // A mode that does not parse leaves the one already in settings.
  settings.Render =
      ParseRenderMode(cmbRender_->currentData().toString().toStdString()).value_or(settings.Render);
}

}  // namespace tolvane
