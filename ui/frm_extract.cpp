#include "ui/frm_extract.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>

#include "config/settings.h"
#include "crawl/crawl_state.h"
#include "crawl/web_rules.h"
#include "platform/widget_text.h"
#include "search/languages.h"
#include "ui/message_boxes.h"

namespace tolvane {

namespace {
constexpr int kNumberColumnWidth = 40;
constexpr int kTextColumnWidth = 148;
constexpr std::array<int, 4> kPanelWidths = {270, 114, 114, 90};
constexpr std::array<const char*, 4> kPanelTexts = {"Waiting...", "Email 0 ", "Scan 0", "0 Kbps"};
}  // namespace

frmExtract::frmExtract(MessageBoxes& boxes, QWidget* parent) : QMainWindow(parent), boxes_(boxes) {
  setObjectName("frmExtract");
  setWindowTitle("Orvast Tolvane");
  BuildControls();
  resize(kMinWidth, kMinHeight);
}

frmExtract::~frmExtract() = default;

void frmExtract::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName("frmExtractClient");
  setCentralWidget(client);

  cmbURL_ = new QComboBox(client);
  cmbURL_->setObjectName("cmbURL");
  cmbURL_->setEditable(true);
  // The box completes nothing and inserts nothing: every text the user types is a project of
  // its own, and only a crawl start puts a name into the list.
  cmbURL_->setCompleter(nullptr);
  cmbURL_->setInsertPolicy(QComboBox::NoInsert);
  // A pick is a choice from the list (mouse, arrow keys). Qt would also count a typed text
  // that equals an entry, once Enter is pressed or the focus leaves; that is typing, not a
  // pick, so the box's own handling of a finished edit is taken out.
  QObject::disconnect(cmbURL_->lineEdit(), &QLineEdit::editingFinished, cmbURL_, nullptr);
  cmbURL_->setGeometry(8, 8, 441, 21);
  // Only the user's edits prepare a project here; a text set by the program is prepared by
  // whoever sets it, which keeps the engine's own writes from running it twice.
  connect(cmbURL_->lineEdit(), &QLineEdit::textEdited, this, [this] {
    typed_since_naming_ = true;
    if (actions_.PrepareProject) actions_.PrepareProject();
  });
  connect(cmbURL_, &QComboBox::activated, this, [this](int index) {
    if (actions_.PickProject) actions_.PickProject(FromWidgetText(cmbURL_->itemText(index)));
  });
  cmbURL_->installEventFilter(this);
  cmbURL_->lineEdit()->installEventFilter(this);

  txtSearch_ = new QLineEdit(client);
  txtSearch_->setObjectName("txtSearch");
  txtSearch_->setGeometry(456, 8, 41, 19);
  // Written by this window and the options dialog, read by nobody: typing there would change
  // nothing, so the box only shows the search language.
  txtSearch_->setReadOnly(true);
  txtSearch_->setFocusPolicy(Qt::NoFocus);
  txtSearch_->setToolTip("Search language");

  cmdExtract_ = AddButton("cmdExtract", "&Extract", {504, 8, 87, 21});
  cmdExport_ = AddButton("cmdExport", "&Report", {504, 32, 87, 25});
  cmdDelete_ = AddButton("cmdDelete", "&Delete", {504, 60, 87, 21});
  cmdHide_ = AddButton("cmdHide", "&Hide", {504, 84, 87, 25});
  // Below the buttons the design places, so none of them moves; it has results exactly when
  // Report has.
  cmdExportFile_ = AddButton("cmdExportFile", "Ex&port...", {504, 112, 87, 25});
  cmdExportFile_->setToolTip("Save the results as CSV or JSON Lines");
  cmdOption_ = AddButton("cmdOption", "&Option", {504, 310, 87, 25});
  connect(cmdExtract_, &QPushButton::clicked, this, [this] {
    const std::function<void()>& action = crawl_running_ ? actions_.Stop : actions_.Start;
    if (action) action();
  });
  connect(cmdExport_, &QPushButton::clicked, this,
          [this] { ClickSelfReleasing(cmdExport_, actions_.Export); });
  connect(cmdExportFile_, &QPushButton::clicked, this,
          [this] { ClickSelfReleasing(cmdExportFile_, actions_.ExportFile); });
  connect(cmdDelete_, &QPushButton::clicked, this,
          [this] { ClickSelfReleasing(cmdDelete_, actions_.Delete); });
  connect(cmdOption_, &QPushButton::clicked, this,
          [this] { ClickSelfReleasing(cmdOption_, actions_.Option); });
  connect(cmdHide_, &QPushButton::clicked, this, [this] {
    ClickSelfReleasing(cmdHide_, [this] {
      if (actions_.Hidden) actions_.Hidden();
      hide();
    });
  });

  lstMail_ = new QTreeWidget(client);
  lstMail_->setObjectName("lstMail");
  lstMail_->setGeometry(8, 32, 489, 305);
  lstMail_->setColumnCount(4);
  lstMail_->setHeaderLabels({"#", "eMail address", "URL", "Title"});
  lstMail_->setRootIsDecorated(false);
  lstMail_->setUniformRowHeights(true);
  lstMail_->setAllColumnsShowFocus(true);
  lstMail_->setSelectionMode(QAbstractItemView::SingleSelection);
  lstMail_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lstMail_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstMail_->header()->setStretchLastSection(false);
  lstMail_->header()->resizeSection(0, kNumberColumnWidth);
  for (int column = 1; column < 4; ++column) {
    lstMail_->header()->resizeSection(column, kTextColumnWidth);
  }
  lstMail_->viewport()->installEventFilter(this);

  stsExtract_ = new QStatusBar(this);
  stsExtract_->setObjectName("stsExtract");
  setStatusBar(stsExtract_);
  // The panels are placed by the layout rules, not by the bar's own layout: that one would
  // add spacing and let the first panel's width push the window wider without end.
  int panel_height = 0;
  for (size_t i = 0; i < panels_.size(); ++i) {
    auto* panel = new QLabel(kPanelTexts[i], stsExtract_);
    panel->setObjectName(QString("stsExtractPanel%1").arg(i + 1));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    panel_height = std::max(panel_height, panel->sizeHint().height());
    panels_[i] = panel;
  }
  stsExtract_->setFixedHeight(panel_height + 4);
  PlacePanels(kPanelWidths[0]);
}

void frmExtract::PlacePanels(int first_width) {
  int x = 0;
  for (size_t i = 0; i < panels_.size(); ++i) {
    const int width = i == 0 ? first_width : kPanelWidths[i];
    panels_[i]->setGeometry(x, 2, width, stsExtract_->height() - 3);
    x += width;
  }
}

QPushButton* frmExtract::AddButton(const char* name, const char* caption, QRect design) {
  auto* button = new QPushButton(caption, centralWidget());
  button->setObjectName(name);
  button->setGeometry(design);
  return button;
}

void frmExtract::ClickSelfReleasing(QPushButton* button, const std::function<void()>& action) {
  // Disabling the clicked button hands the keyboard focus on, so the button is not left
  // pressed in the user's focus while its action runs.
  button->setEnabled(false);
  button->setEnabled(button != cmdHide_ || hide_available_);
  if (action) action();
}

void frmExtract::SetHideAvailable(bool available) {
  hide_available_ = available;
  if (!available) cmdHide_->setEnabled(false);
}

void frmExtract::Load(const Settings& settings, const CrawlState& state) {
  settings_ = &settings;
  if (ExplainedDesktop()) {
    cmbURL_->lineEdit()->setPlaceholderText(kTodayHint);
    ApplyLayout();
  }
  SetExtractCaption(state.ExtractRunning ? "&Stop" : "&Extract");
  if (settings.ProjectNum < 1) {
    cmdDelete_->setEnabled(false);
  } else {
    SetComboItems(settings.ProjectList);
    if (!settings.ProjectList.empty()) SetComboText(settings.ProjectList.front());
    if (actions_.PrepareProject) actions_.PrepareProject();
    cmdDelete_->setEnabled(true);
  }
  if (const SearchLanguage* language = LanguageOfSearch(settings.Search)) {
    SetSearchCode(std::string(language->code));
  }
  // Opened later by whichever comes last: the end of the upgrade check or of the project's
  // preparation.
  cmdExtract_->setEnabled(false);
  SetPanel(1, "Waiting ...");
  SetPanel(2, std::to_string(state.AddressCount) + " Address");
  int64_t pending = state.MainLinks().Next;
  for (int n = 1; n <= 5; ++n) pending += state.lists[static_cast<size_t>(n)].Next;
  SetPanel(3, "Scan " + std::to_string(pending));
}

void frmExtract::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (isMinimized()) return;
  ApplyLayout();
}

void frmExtract::ApplyLayout() {
  // The rules work on the outer size, decorations included, as the design does; without a
  // window manager the outer size is the client size.
  const QSize decoration = frameGeometry().size() - geometry().size();
  int w = width() + decoration.width();
  int h = height() + decoration.height();
  if (w <= kMinWidth || h <= kMinHeight) {
    w = std::max(w, kMinWidth);
    h = std::max(h, kMinHeight);
    if (size() != QSize(w, h) - decoration) resize(QSize(w, h) - decoration);
  }
  cmbURL_->resize(w - 161, cmbURL_->height());
  txtSearch_->move(w - 146, txtSearch_->y());
  for (QPushButton* button :
       {cmdExtract_, cmdExport_, cmdExportFile_, cmdDelete_, cmdHide_, cmdOption_}) {
    button->move(w - 98, button->y());
  }
  laid_out_decoration_ = decoration;
  PlacePanels(w - 332);
  if (ExplainedDesktop()) {
    // The outer-size rules leave a band above the status bar wherever the frame is thinner
    // than the design's (no frame at all before the window manager has put one round the
    // window): today's list reaches down to the bar instead, the Option button level with its
    // foot.
    const int foot = height() - stsExtract_->height() - 6;
    cmdOption_->move(cmdOption_->x(), foot - 27);
    lstMail_->resize(w - 113, foot - lstMail_->y());
  } else {
    cmdOption_->move(cmdOption_->x(), h - 92);
    lstMail_->resize(w - 113, h - 97);
  }
  const int text_column = static_cast<int>(std::lround(lstMail_->width() - 40.0)) / 3 - 2;
  for (int column = 1; column < 4; ++column) {
    lstMail_->header()->resizeSection(column, text_column);
  }
}

void frmExtract::closeEvent(QCloseEvent* event) {
  if (actions_.Closed) actions_.Closed();
  event->accept();
}

bool frmExtract::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // The frame a window manager puts round the window is only known once the window is on the
  // screen, after the first layout: the rules, which count the frame, are applied again then.
  if ((event->type() == QEvent::Show || event->type() == QEvent::Move) && !isMinimized() &&
      frameGeometry().size() - geometry().size() != laid_out_decoration_) {
    ApplyLayout();
  }
  return handled;
}

bool frmExtract::ExplainedDesktop() const {
  return settings_ != nullptr && WebRulesOf(*settings_).explained_desktop;
}

bool frmExtract::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lstMail_->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      OnListPressed(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      OnListDoubleClicked();
    }
  } else if (watched == cmbURL_ || watched == cmbURL_->lineEdit()) {
    if (event->type() == QEvent::FocusIn) {
      // Panel 1 belongs to the crawl on today's web: the hint stands in the empty box instead.
      if (ExplainedDesktop()) {
        cmbURL_->lineEdit()->setPlaceholderText(kTodayHint);
      } else {
        cmbURL_->lineEdit()->setPlaceholderText({});
        SetPanel(1, kHint);
      }
    } else if (event->type() == QEvent::FocusOut && typed_since_naming_ &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      // The user is done typing: what the typing left is named now, never between two keys.
      typed_since_naming_ = false;
      if (actions_.NameProject) actions_.NameProject();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void frmExtract::OnListPressed(QPoint pos) {
  // Acts after the list has handled the press itself.
  QTimer::singleShot(0, this, [this, pos] {
    if (lstMail_->itemAt(pos) == nullptr) lstMail_->clearSelection();
  });
}

void frmExtract::OnListDoubleClicked() {
  QTimer::singleShot(0, this, [this] {
    const QList<QTreeWidgetItem*> selected = lstMail_->selectedItems();
    if (selected.isEmpty() || !actions_.OpenWebPage) return;
    actions_.OpenWebPage(FromWidgetText(selected.front()->text(2)));
  });
}

void frmExtract::SetPanel(int panel, const std::string& text) {
  if (panel < 1 || panel > static_cast<int>(panels_.size())) return;
  const QString shown = ToWidgetText(text);
  panels_[static_cast<size_t>(panel - 1)]->setText(shown);
  // Panel 1 is cut at its width; the whole of it is a hover away, wherever on the bar.
  if (panel == 1) {
    for (QLabel* label : panels_) label->setToolTip(shown);
  }
}

std::string frmExtract::RowTip(const AddressItem& row) {
  std::string tip;
  if (!row.Found.empty()) tip = "Found: " + row.Found;
  if (row.Marked) tip += (tip.empty() ? "" : "\n") + std::string(kMarkedRowTip);
  return tip;
}

void frmExtract::AddResultLine(int64_t number, const AddressItem& row) {
  auto* item = new QTreeWidgetItem({QString::number(number), ToWidgetText(row.Address),
                                    ToWidgetText(row.URL), ToWidgetText(row.Title)});
  if (row.Marked) item->setForeground(1, QColor(255, 0, 0));
  if (const std::string tip = RowTip(row); !tip.empty()) {
    for (int column = 0; column < 4; ++column) item->setToolTip(column, ToWidgetText(tip));
  }
  lstMail_->addTopLevelItem(item);
}

void frmExtract::ClearResultLines() { lstMail_->clear(); }

void frmExtract::SetEnabled(Control control, bool enabled) {
  switch (control) {
    case Control::cmdExtract:
      cmdExtract_->setEnabled(enabled);
      break;
    case Control::cmdExport:
      cmdExport_->setEnabled(enabled);
      cmdExportFile_->setEnabled(enabled);
      break;
    case Control::cmdDelete:
      cmdDelete_->setEnabled(enabled);
      break;
    case Control::cmdHide:
      cmdHide_->setEnabled(enabled && hide_available_);
      break;
    case Control::cmdOption:
      cmdOption_->setEnabled(enabled);
      break;
    case Control::cmbURL:
      cmbURL_->setEnabled(enabled);
      break;
    case Control::mnuExit:
      if (actions_.SetExitEnabled) actions_.SetExitEnabled(enabled);
      break;
  }
}

void frmExtract::CrawlChanged(CrawlEvent event) {
  switch (event) {
    case CrawlEvent::kProjectOpening:
      SetEnabled(Control::cmdExtract, false);
      SetEnabled(Control::cmdExport, false);
      SetEnabled(Control::cmdDelete, false);
      break;
    case CrawlEvent::kResultsKept:
      SetEnabled(Control::cmdExport, true);
      break;
    case CrawlEvent::kReady:
      SetEnabled(Control::cmdExtract, true);
      break;
    case CrawlEvent::kStarted:
      // The Extract button stays pressable: it stops the crawl now.
      SetExtractCaption("&Stop");
      crawl_running_ = true;
      SetEnabled(Control::cmdExport, false);
      SetEnabled(Control::cmbURL, false);
      SetEnabled(Control::cmdDelete, false);
      SetEnabled(Control::cmdOption, false);
      SetEnabled(Control::mnuExit, false);
      break;
    case CrawlEvent::kStopping:
      // Held down until the crawl has ended: a second press would start the next one.
      SetExtractCaption("&Extract");
      SetEnabled(Control::cmdExtract, false);
      break;
    case CrawlEvent::kEndedEarly:
    case CrawlEvent::kEnded:
      SetExtractCaption("&Extract");
      crawl_running_ = false;
      SetEnabled(Control::cmdExtract, true);
      SetEnabled(Control::cmdExport, event == CrawlEvent::kEnded);
      SetEnabled(Control::cmbURL, true);
      SetEnabled(Control::cmdOption, true);
      SetEnabled(Control::mnuExit, true);
      break;
  }
}

void frmExtract::ProjectDeletable(bool deletable) { SetEnabled(Control::cmdDelete, deletable); }

void frmExtract::SetExtractCaption(const std::string& caption) {
  cmdExtract_->setText(ToWidgetText(caption));
}

void frmExtract::ShowMessage(const std::string& text) { boxes_.Show(this, text); }

bool frmExtract::AskYesNo(const std::string& text) { return boxes_.AskYesNo(this, text); }

std::string frmExtract::ComboText() const { return FromWidgetText(cmbURL_->lineEdit()->text()); }

void frmExtract::SetComboText(const std::string& text) {
  cmbURL_->lineEdit()->setText(ToWidgetText(text));
}

void frmExtract::SetComboItems(const std::vector<std::string>& items) {
  // Emptying the list empties the text too; filling it leaves the text empty. The caller
  // sets the text it wants afterwards.
  cmbURL_->clear();
  for (const std::string& item : items) cmbURL_->addItem(ToWidgetText(item));
  cmbURL_->setCurrentIndex(-1);
  cmbURL_->lineEdit()->clear();
}

void frmExtract::SetSearchCode(const std::string& code) { txtSearch_->setText(ToWidgetText(code)); }

void frmExtract::LoadAnimation() {
  if (load_ticks_ == 20) {
    SetPanel(1, "Load data ..");
  } else if (load_ticks_ == 40) {
    SetPanel(1, "Load data ....");
  } else if (load_ticks_ == 60) {
    SetPanel(1, "Load data ......");
  }
  ++load_ticks_;
  if (load_ticks_ > 60) load_ticks_ = 0;
}

}  // namespace tolvane
