#include "ui/frm_option_service.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "config/settings.h"
#include "crawl/curl_fetcher.h"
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

std::string KeyName(const SearchService& service) {
  return service.Id() == SearchServiceId::kBrave ? "BraveKey" : "MojeekKey";
}

bool IsWebAddress(const QString& text) {
  return (text.startsWith("http://") || text.startsWith("https://")) && text.size() > 8 &&
         !text.contains(' ') && !text.contains('?') && !text.contains('#');
}

}  // namespace

frmOptionService::frmOptionService(Settings& settings, SettingsStore& store, MessageBoxes& boxes,
                                   QWidget* parent)
    : QFrame(parent), settings_(settings), store_(store), boxes_(boxes) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 0, 12, 0);
  grid->setVerticalSpacing(2);
  cmbSearchService_ = Named(new QComboBox(this), "cmbSearchService");
  for (SearchServiceId id : {SearchServiceId::kSearxng, SearchServiceId::kBrave,
                             SearchServiceId::kMojeek, SearchServiceId::kClassic}) {
    const SearchService* service = SearchServiceOf(id);
    const QString caption = service != nullptr ? QString::fromUtf8(service->DisplayName().data(),
                                                                   service->DisplayName().size())
                                               : QString("Classic result pages");
    cmbSearchService_->addItem(caption, QString::fromLatin1(SearchServiceName(id).data()));
  }
  grid->addWidget(cmbSearchService_, 0, 0);
  cmdTestSearch_ = Named(new QPushButton("Test", this), "cmdTestSearch");
  grid->addWidget(cmdTestSearch_, 0, 1);
  txtSearchBase_ = Named(new QLineEdit(this), "txtSearchBase");
  grid->addWidget(txtSearchBase_, 1, 0);
  txtSearchKey_ = Named(new QLineEdit(this), "txtSearchKey");
  txtSearchKey_->setEchoMode(QLineEdit::Password);
  grid->addWidget(txtSearchKey_, 1, 1);
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 2);

  const auto id = ParseSearchService(settings_.SearchService).value_or(SearchServiceId::kSearxng);
  cmbSearchService_->setCurrentIndex(
      cmbSearchService_->findData(QString::fromLatin1(SearchServiceName(id).data())));
  ShowService();
  connect(cmbSearchService_, &QComboBox::activated, this, [this] { ServiceChosen(); });
  connect(txtSearchBase_, &QLineEdit::editingFinished, this, [this] { BaseEdited(); });
  connect(txtSearchKey_, &QLineEdit::editingFinished, this, [this] { KeyEdited(); });
  connect(cmdTestSearch_, &QPushButton::clicked, this, [this] { TestClicked(); });
}

frmOptionService::~frmOptionService() = default;

const SearchService* frmOptionService::Chosen() const {
  const auto id = ParseSearchService(cmbSearchService_->currentData().toString().toStdString());
  return SearchServiceOf(id.value_or(SearchServiceId::kSearxng));
}

std::string* frmOptionService::BaseSetting() const {
  const SearchService* service = Chosen();
  if (service == nullptr) return &settings_.SearchBase;
  switch (service->Id()) {
    case SearchServiceId::kBrave:
      return &settings_.BraveBase;
    case SearchServiceId::kMojeek:
      return &settings_.MojeekBase;
    default:
      return &settings_.SearxngBase;
  }
}

void frmOptionService::ShowService() {
  const SearchService* service = Chosen();
  txtSearchBase_->setText(QString::fromStdString(*BaseSetting()));
  txtSearchBase_->setPlaceholderText(
      service != nullptr
          ? QString::fromUtf8(service->DefaultBase().data(), service->DefaultBase().size())
          : QString());
  txtSearchKey_->clear();
  const bool keyed = service != nullptr && service->NeedsKey();
  txtSearchKey_->setEnabled(keyed);
  std::string key;
  if (keyed)
    key = service->Id() == SearchServiceId::kBrave ? settings_.BraveKey : settings_.MojeekKey;
  // The stored key is never put back in the box: its last characters say which it is.
  txtSearchKey_->setPlaceholderText(!keyed ? QString("no key needed")
                                    : key.empty()
                                        ? QString("API key")
                                        : QString::fromStdString("key " + MaskedKey(key)));
}

void frmOptionService::ServiceChosen() {
  settings_.SearchService = cmbSearchService_->currentData().toString().toStdString();
  ShowService();
  if (!store_.StoreAdvanced()) boxes_.Show(this, store_.LastError());
}

void frmOptionService::BaseEdited() {
  QString text = txtSearchBase_->text().trimmed();
  while (text.endsWith('/')) text.chop(1);
  if (!text.isEmpty() && !IsWebAddress(text)) {
    boxes_.Show(this, "The base address must start with http:// or https:// and hold no ? or #.");
    txtSearchBase_->setText(QString::fromStdString(*BaseSetting()));
    return;
  }
  if (text.toStdString() == *BaseSetting()) return;
  *BaseSetting() = text.toStdString();
  if (!store_.StoreAdvanced()) boxes_.Show(this, store_.LastError());
}

void frmOptionService::KeyEdited() {
  const SearchService* service = Chosen();
  const std::string key = txtSearchKey_->text().trimmed().toStdString();
  if (service == nullptr || !service->NeedsKey() || key.empty()) return;
  std::string warning;
  const bool stored = store_.StoreSearchKey(KeyName(*service), key, &warning);
  ShowService();
  if (!stored) {
    boxes_.Show(this, store_.LastError() + "\r\nThe key was not saved.");
  } else if (!warning.empty()) {
    boxes_.Show(this, warning);
  }
}

void frmOptionService::TestClicked() {
  KeyEdited();
  const SearchService* service = Chosen();
  const SearchLanguage* language = LanguageOfSearch(settings_.Search);
  const std::string code(language != nullptr ? language->code : "en");
  PageRequest request;
  request.kind = PageKind::kResultPage;
  if (service != nullptr) {
    const std::string base =
        BaseSetting()->empty() ? std::string(service->DefaultBase()) : *BaseSetting();
    const std::string key =
        service->Id() == SearchServiceId::kBrave ? settings_.BraveKey : settings_.MojeekKey;
    ServiceRequest asked = service->Request(base, "test", code, 0, key);
    request.url = asked.url;
    request.headers = asked.headers;
    for (const auto& [name, value] : asked.secret_query)
      request.headers.emplace_back("?" + name, value);
  } else {
    request.url = ClassicSearch().ResultPageAddress(settings_.SearchBase, "test", code, 0);
  }
  tester_ = std::make_unique<CurlFetcher>(FetchOptionsOf(settings_));
  const std::string name = service != nullptr ? std::string(service->DisplayName())
                                              : std::string("Classic result pages");
  tester_->SetHandlers(Fetcher::Handlers{
      nullptr, [this, service, name](const PageRequest&, FetchResult result) {
        std::string said;
        if (result.status != FetchStatus::kComplete) {
          said = service != nullptr
                     ? name + ": " +
                           service->FailureReason(result.http_status, result.headers, result.error)
                     : name + ": " + result.error;
        } else {
          const SearchProfile& profile =
              service != nullptr ? static_cast<const SearchProfile&>(*service) : ClassicSearch();
          const ServiceAnswer answer =
              service != nullptr ? service->ReadAnswer(result.body)
                                 : ServiceAnswer{profile.ResultLinks(result.body), true, {}};
          if (!answer.error.empty()) {
            said = name + ": " + answer.error;
          } else {
            said = name + " answered with " + std::to_string(answer.links.size()) + " results";
            said += answer.links.empty() ? "." : "; the first: " + answer.links.front();
          }
        }
        cmdTestSearch_->setEnabled(true);
        boxes_.Show(this, said);
      }});
  if (!tester_->Start(request)) {
    boxes_.Show(this, name + ": the base address cannot be read.");
    return;
  }
  cmdTestSearch_->setEnabled(false);
}

}  // namespace tolvane
