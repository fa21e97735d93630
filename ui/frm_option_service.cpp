/*
 * Edits the choice of search service, its address and its key, and tries them out with one real
 * request. Edits go into draft_, a copy of the settings, so the caller's settings stay as they are
 * until it calls ApplyTo. The row chosen in the list decides, through Chosen, which address and
 * key the boxes show and change; a null service stands for the classic result pages. A test runs
 * from TestClicked through StartTest to the reader's handler, where Judge words the outcome and
 * EndTest frees the controls again.
 */
#include "ui/frm_option_service.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "crawl/engine.h"
#include "search/classic_search.h"
#include "search/languages.h"
#include "search/search_profile.h"
#include "search/service_profiles.h"
#include "ui/message_boxes.h"

namespace tolvane {

namespace {

template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// Every service but Brave gets the Mojeek name, so callers first make sure that the service needs
// a key.
std::string KeyName(const SearchService& service) {
  return service.Id() == SearchServiceId::kBrave ? "BraveKey" : "MojeekKey";
}

bool IsWebAddress(const QString& text) {
  return (text.startsWith("http://") || text.startsWith("https://")) && text.size() > 8 &&
         !text.contains(' ') && !text.contains('?') && !text.contains('#');
}

QString Shown(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Turns the query form of the words into the form shown to the user: "red+car" reads "red car".
// The request itself keeps the plus signs.
std::string Spaced(std::string words) {
  for (char& c : words) {
    if (c == '+') c = ' ';
  }
  return words;
}

}  // namespace

frmOptionService::frmOptionService(const Settings& settings, Fetcher* reader, std::string words,
                                   MessageBoxes& boxes, QWidget* parent)
    : QFrame(parent),
      settings_(settings),
      draft_(settings),
      reader_(reader),
      words_(words.empty() ? std::string(kCommonWord) : std::move(words)),
      boxes_(boxes) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 0, 12, 0);
  grid->setVerticalSpacing(2);
  grid->addWidget(Named(new QLabel("Service", this), "lblSearchService"), 0, 0);
  cmbSearchService_ = Named(new QComboBox(this), "cmbSearchService");
  for (SearchServiceId id : {SearchServiceId::kSearxng, SearchServiceId::kBrave,
                             SearchServiceId::kMojeek, SearchServiceId::kClassic}) {
    // The classic pages have no service object, hence the null test for the caption. Each row
    // carries the service's name as its data, which Chosen parses back.
    const SearchService* service = SearchServiceOf(id);
    const QString caption =
        service != nullptr ? Shown(service->DisplayName()) : QString("Classic result pages");
    cmbSearchService_->addItem(caption, QString::fromLatin1(SearchServiceName(id).data()));
  }
  grid->addWidget(cmbSearchService_, 0, 1);
  cmdTestSearch_ = Named(new QPushButton("&Test", this), "cmdTestSearch");
  grid->addWidget(cmdTestSearch_, 0, 2, 1, 2);
  grid->addWidget(Named(new QLabel("Address", this), "lblSearchBase"), 1, 0);
  txtSearchBase_ = Named(new QLineEdit(this), "txtSearchBase");
  grid->addWidget(txtSearchBase_, 1, 1);
  grid->addWidget(Named(new QLabel("Key", this), "lblSearchKey"), 1, 2);
  txtSearchKey_ = Named(new QLineEdit(this), "txtSearchKey");
  txtSearchKey_->setEchoMode(QLineEdit::Password);
  grid->addWidget(txtSearchKey_, 1, 3);
  lblTestSearch_ = Named(new QLabel(this), "lblTestSearch");
  lblTestSearch_->setWordWrap(true);
  grid->addWidget(lblTestSearch_, 2, 0, 1, 4);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(3, 2);

  // A name that cannot be parsed is shown as SearXNG. The row is found by its data, so the order
  // of the list does not matter here.
  const auto id = ParseSearchService(draft_.SearchService).value_or(SearchServiceId::kSearxng);
  cmbSearchService_->setCurrentIndex(
      cmbSearchService_->findData(QString::fromLatin1(SearchServiceName(id).data())));
  ShowService();
  connect(cmbSearchService_, &QComboBox::activated, this, [this] { ServiceChosen(); });
  connect(txtSearchBase_, &QLineEdit::editingFinished, this, [this] { BaseEdited(); });
  connect(txtSearchKey_, &QLineEdit::editingFinished, this, [this] { KeyEdited(); });
  connect(cmdTestSearch_, &QPushButton::clicked, this, [this] { TestClicked(); });
}

frmOptionService::~frmOptionService() {
  // The dialog goes while its test may still be asked: the answer must not find it gone.
  if (reader_ != nullptr) {
    if (testing_) reader_->Cancel(test_request_);
    // Needed even when no test is running: the handler of a finished test stays set and still
    // points to this panel.
    reader_->SetHandlers({});
  }
}

// Null means the classic result pages, so callers have to test for it. Row data that cannot be
// parsed counts as SearXNG.
const SearchService* frmOptionService::Chosen() const {
  const auto id = ParseSearchService(cmbSearchService_->currentData().toString().toStdString());
  return SearchServiceOf(id.value_or(SearchServiceId::kSearxng));
}

// Each service has its own address in draft_, so switching between them loses none. The pointer
// belongs to the row chosen at the time of the call and should not be kept across a change of row.
std::string* frmOptionService::BaseSetting() {
  const SearchService* service = Chosen();
  if (service == nullptr) return &draft_.SearchBase;
  switch (service->Id()) {
    case SearchServiceId::kBrave:
      return &draft_.BraveBase;
    case SearchServiceId::kMojeek:
      return &draft_.MojeekBase;
    default:
      return &draft_.SearxngBase;
  }
}

std::string frmOptionService::Key(const SearchService& service) const {
  if (!service.NeedsKey()) return {};
  return service.Id() == SearchServiceId::kBrave ? draft_.BraveKey : draft_.MojeekKey;
}

// Only keys typed in this panel are copied; for the others the key already in settings stays.
void frmOptionService::ApplyTo(Settings& settings) const {
  settings.SearchService = draft_.SearchService;
  settings.SearxngBase = draft_.SearxngBase;
  settings.BraveBase = draft_.BraveBase;
  settings.MojeekBase = draft_.MojeekBase;
  // The keys go through the store (the keyring); in memory they are the ones typed.
  for (const auto& [name, key] : keys_typed_) {
    (name == "BraveKey" ? settings.BraveKey : settings.MojeekKey) = key;
  }
}

void frmOptionService::ShowService() {
  const SearchService* service = Chosen();
  txtSearchBase_->setText(QString::fromStdString(*BaseSetting()));
  txtSearchBase_->setPlaceholderText(service != nullptr ? Shown(service->DefaultBase())
                                                        : QString());
  txtSearchKey_->clear();
  const bool keyed = service != nullptr && service->NeedsKey();
  txtSearchKey_->setEnabled(keyed);
  const std::string key = keyed ? Key(*service) : std::string();
  // The key is never put back in the box: its last characters say which it is.
  txtSearchKey_->setPlaceholderText(!keyed ? QString("no key needed")
                                    : key.empty()
                                        ? QString("API key")
                                        : QString::fromStdString("key " + MaskedKey(key)));
  // A key can be entered while a test is running, and the waiting text must then stay.
  if (!testing_) {
    lblTestSearch_->setText(
        QString::fromStdString("Test asks for \"" + Spaced(words_) + "\" as a crawl would."));
  }
}

void frmOptionService::ServiceChosen() {
  draft_.SearchService = cmbSearchService_->currentData().toString().toStdString();
  ShowService();
}

void frmOptionService::BaseEdited() {
  QString text = txtSearchBase_->text().trimmed();
  while (text.endsWith('/')) text.chop(1);
  if (!text.isEmpty() && !IsWebAddress(text)) {
    boxes_.Show(this, "The base address must start with http:// or https:// and hold no ? or #.");
    // The draft still holds the last accepted address, which goes back into the box.
    txtSearchBase_->setText(QString::fromStdString(*BaseSetting()));
    return;
  }
  *BaseSetting() = text.toStdString();
}

void frmOptionService::KeyEdited() {
  const SearchService* service = Chosen();
  const std::string key = txtSearchKey_->text().trimmed().toStdString();
  // An empty box leaves the known key as it is; it does not delete it.
  if (service == nullptr || !service->NeedsKey() || key.empty()) return;
  keys_typed_[KeyName(*service)] = key;
  (service->Id() == SearchServiceId::kBrave ? draft_.BraveKey : draft_.MojeekKey) = key;
  // This empties the box, so a second call for the same entry finds no key and returns.
  ShowService();
}

void frmOptionService::TestClicked() {
  if (testing_) {
    // Cancel: the read goes, no notice follows.
    if (reader_ != nullptr) reader_->Cancel(test_request_);
    // Empty text keeps EndTest from showing a box, but it also clears the label, so the label's
    // own text has to be set afterwards.
    EndTest({});
    lblTestSearch_->setText("Test cancelled.");
    return;
  }
  // Takes over what is still in the boxes, whether or not they have reported the end of editing.
  BaseEdited();
  KeyEdited();
  StartTest();
}

void frmOptionService::StartTest() {
  const SearchService* service = Chosen();
  const std::string name =
      service != nullptr ? std::string(service->DisplayName()) : "Classic result pages";
  // The crawl refuses a keyed service without its key before asking anything.
  if (service != nullptr && service->NeedsKey() && Key(*service).empty()) {
    boxes_.Show(this, name + ": " + kNoSearchKeyReason);
    return;
  }
  // The test uses the language of the Search setting, or "en" when that has none.
  const SearchLanguage* language = LanguageOfSearch(settings_.Search);
  const std::string code(language != nullptr ? language->code : "en");
  PageRequest request = PageRequest::ResultPage({});
  if (service != nullptr) {
    const std::string base =
        BaseSetting()->empty() ? std::string(service->DefaultBase()) : *BaseSetting();
    ServiceRequest asked = service->Request(base, words_, code, 0, Key(*service));
    request.url = asked.url;
    request.headers = asked.headers;
    // Secret query items travel apart from the url, as headers whose names start with "?": an item
    // "k" goes as "?k".
    for (const auto& [item, value] : asked.secret_query) {
      request.headers.emplace_back("?" + item, value);
    }
  } else {
    request.url = ClassicSearch().ResultPageAddress(draft_.SearchBase, words_, code, 0);
  }
  if (reader_ == nullptr) {
    boxes_.Show(this, name + ": nothing here can read web pages.");
    return;
  }
  // Kept for Judge. The key box stays usable during the test, so the draft's key may differ from
  // the one sent by the time the answer comes.
  tested_ = service;
  tested_key_ = service != nullptr ? Key(*service) : std::string();
  reader_->SetHandlers(
      Fetcher::Handlers{nullptr, [this](const PageRequest& request, FetchResult result) {
                          // Answers that arrive after the test has ended, or that belong to
                          // another request, are dropped.
                          if (!testing_ || !(request == test_request_)) return;
                          EndTest(Judge(result));
                        }});
  if (!reader_->Start(request)) {
    boxes_.Show(this, name + ": the base address cannot be read.");
    return;
  }
  // Set only after Start has accepted the request, so a refused one leaves the panel idle and the
  // button on "&Test".
  test_request_ = request;
  testing_ = true;
  cmdTestSearch_->setText("&Cancel");
  // Locked so that the row shown stays the service being tested.
  cmbSearchService_->setEnabled(false);
  lblTestSearch_->setText(QString::fromStdString("Waiting for " + name + " to answer \"" +
                                                 Spaced(words_) + "\" ... (Cancel stops)"));
}

std::string frmOptionService::Judge(const FetchResult& result) const {
  const std::string name =
      tested_ != nullptr ? std::string(tested_->DisplayName()) : "Classic result pages";
  std::string said;
  if (result.status != FetchStatus::kComplete) {
    const std::string reason =
        tested_ != nullptr
            ? tested_->FailureReason(result.http_status, result.headers, result.error)
            : (result.error.empty() ? std::string("the read failed") : result.error);
    said = name + ": " + reason;
  } else {
    // The classic answer is built with an empty error, so it can only end in the no results or the
    // results message.
    const ServiceAnswer answer =
        tested_ != nullptr ? tested_->ReadAnswer(result.body)
                           : ServiceAnswer{ClassicSearch().ResultLinks(result.body), true, {}};
    if (!answer.error.empty()) {
      said = name + ": " + answer.error;
    } else if (answer.links.empty()) {
      said = tested_ != nullptr ? NoSearchResultsMessage(words_)
                                : name + " showed no results for \"" + Spaced(words_) + "\".";
    } else {
      said = name + " answered \"" + Spaced(words_) + "\" with " +
             std::to_string(answer.links.size()) + " results; the first: " + answer.links.front();
    }
  }
  // Whatever a server put in its answer, the key is not shown, as in a crawl.
  if (!tested_key_.empty()) {
    // An empty key would be found at once every time and never end the loop, hence the test above.
    // Each pass searches from the start again, so the masked text must not contain the whole key.
    for (size_t at; (at = said.find(tested_key_)) != std::string::npos;) {
      said.replace(at, tested_key_.size(), MaskedKey(tested_key_));
    }
  }
  return said;
}

// Makes the panel idle before a box appears. Empty text means the test was cancelled, and no box
// is shown.
void frmOptionService::EndTest(const std::string& said) {
  testing_ = false;
  cmdTestSearch_->setText("&Test");
  cmbSearchService_->setEnabled(true);
  lblTestSearch_->setText(QString::fromStdString(said));
  if (!said.empty()) boxes_.Show(this, said);
}

}  // namespace tolvane
