#include "projects/projects.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <string_view>

#include "analysis/site_root.h"
#include "base/text_util.h"
#include "base/web_address.h"
#include "crawl/web_rules.h"
#include "platform/system_services.h"
#include "search/languages.h"
#include "search/search_profile.h"

namespace tolvane {

namespace {

// Names the suffixes a keyword may carry: "_en","_fr",...
std::string SuffixMessage() {
  std::string message = R"(We will delete any lettes behind "_", except )";
  for (const SearchLanguage& language : kSearchLanguages) {
    if (&language != &kSearchLanguages.front()) message += ',';
    message += "\"_";
    message += language.code;
    message += '"';
  }
  return message;
}

// A Search value outside the six languages searches in English.
std::string_view CodeOfSearch(int64_t search) {
  const SearchLanguage* language = LanguageOfSearch(search);
  return (language != nullptr ? *language : kSearchLanguages.front()).code;
}

std::string RemoveAllOf(std::string_view text, std::string_view what) {
  return ReplaceAll(text, what, "");
}

// The typed text with schemes, colons, double slashes and a trailing slash taken away. Every
// step that shortens the text starts the normalisation over on the shorter text, so the
// result is the text on which no step changes anything any more.
std::string Normalise(std::string text) {
  for (;;) {
    // "https" and "http" are found in any letter case; only a text that held them is lowered.
    std::string shorter = RemoveAllOf(ToLower(text), "https");
    if (shorter.size() < text.size()) {
      text = std::move(shorter);
      continue;
    }
    shorter = RemoveAllOf(ToLower(text), "http");
    if (shorter.size() < text.size()) {
      text = std::move(shorter);
      continue;
    }
    shorter = RemoveAllOf(text, ":");
    if (shorter.size() < text.size()) {
      text = std::move(shorter);
      continue;
    }
    shorter = RemoveAllOf(text, "//");
    if (shorter.size() < text.size()) {
      text = std::move(shorter);
      continue;
    }
    shorter = std::string(TrimBlanks(text));
    if (!shorter.empty() && shorter.back() == '/') {
      shorter.pop_back();
      text = std::move(shorter);
      continue;
    }
    return text;
  }
}

// A file name made from typed text must name a file inside its folder on every system we
// build for: characters Windows refuses in names, path separators and control characters
// become "_", and so does any dot of a "..".
std::string SafeFileStem(std::string stem) {
  for (char& c : stem) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F ||
        std::string_view(R"(<>:"/\|?*)").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  for (size_t dots; (dots = stem.find("..")) != std::string::npos;) stem.replace(dots, 2, "__");
  return stem;
}

bool Exists(const std::string& path) {
  // Literal: QFileInfo never expands wildcards.
  return QFileInfo::exists(QString::fromStdString(path));
}

}  // namespace

Projects::Projects(CrawlState& state, Settings& settings, SettingsStore& store, ProjectFiles& files,
                   EngineView& view, QString program_folder)
    : state_(state),
      settings_(settings),
      store_(store),
      files_(files),
      view_(view),
      program_folder_(std::move(program_folder)),
      open_report_(OpenTextFile) {
  files_.LineFiled = [this] { view_.LoadAnimation(); };
  text_timer_.setObjectName("tmrText");
  text_timer_.setSingleShot(true);
  text_timer_.setInterval(100);
  QObject::connect(&text_timer_, &QTimer::timeout, &text_timer_, [this] { TextTimerTick(); });
}

void Projects::SetFiles(const std::string& name) {
  const std::string stem = SafeFileStem(name);
  state_.DataFile = (DataFolder() + "/").toStdString() + stem + ".dat";
  state_.ReportFile = (ReportFolder() + "/").toStdString() + stem + ".rpt";
}

void Projects::PrepareProject() { Prepare(false); }

void Projects::PrepareTyped() { Prepare(WebRulesOf(settings_).explained_desktop); }

void Projects::NameProject() {
  if (naming_held_back_) Prepare(false);
}

void Projects::Prepare(bool typing) {
  naming_held_back_ = false;
  view_.CrawlChanged(CrawlEvent::kProjectOpening);
  state_.ProjectReady = false;

  const std::string typed = view_.ComboText();
  if (WebRulesOf(settings_).names_projects_by_host) {
    PrepareToday(typed, typing);
    LoadProject();
    return;
  }
  std::string text = Normalise(typed);
  if (text != typed) view_.SetComboText(text);

  if (text.find('.') == std::string::npos) {
    PrepareKeyword(std::move(text));
  } else {
    PrepareAddress(text);
  }
  LoadProject();
}

void Projects::PrepareKeyword(std::string text, bool typing) {
  state_.SearchMode = true;
  std::string words = text;
  std::string code(CodeOfSearch(settings_.Search));
  if (const size_t underscore = text.find('_'); underscore != std::string::npos) {
    words = text.substr(0, underscore);
    const size_t end = text.find('_', underscore + 1);
    const std::string given = ToLower(text.substr(underscore + 1, end - underscore - 1));
    if (IsLanguageCode(given)) {
      code = given;
    } else if (typing) {
      // "red_" on the way to "red_de": said once the typing is done, if it still stands.
      naming_held_back_ = true;
      words = Normalise(words);
    } else {
      view_.ShowMessage(SuffixMessage());
      words = Normalise(words);
      view_.SetComboText(words);
    }
  }
  state_.SearchWords = words;
  std::replace(state_.SearchWords.begin(), state_.SearchWords.end(), ' ', '+');
  state_.SearchURL =
      ClassicSearch().ResultPageAddress(settings_.SearchBase, state_.SearchWords, code, 0);
  std::string name = state_.SearchWords;
  std::replace(name.begin(), name.end(), '+', '_');
  SetFiles(name + "_" + code);
}

void Projects::PrepareToday(const std::string& typed, bool typing) {
  std::string text(TrimBlanks(typed));
  if (text != typed) {
    if (typing) {
      naming_held_back_ = true;
    } else {
      view_.SetComboText(text);
    }
  }
  // An address keeps its scheme, host, port and path as typed; only a text with a dot and no
  // blank in it is one. A bare host is tried over https first when the crawl starts.
  std::optional<WebAddress> address = ParseWebAddress(text);
  const bool bare = !address && !HasSchemeMark(text);
  if (bare && text.find('.') != std::string::npos && text.find(' ') == std::string::npos) {
    address = ParseWebAddress("https://" + text);
  }
  if (!address) {
    PrepareKeyword(std::move(text), typing);
    return;
  }
  state_.SearchMode = false;
  // A bare host stays without a scheme (the crawl tries https, then http), in the written
  // form its links will have: host in lower case, a path.
  state_.SearchURL = bare ? address->WithoutScheme() : address->Text();
  // Files are named after the host as the classic rules name them (no "www.", dots as "_"),
  // so a project keeps its files when the web is switched; a port joins with "_".
  std::string host = address->host;
  if (StartsWithLowered(host, "www.")) host.erase(0, 4);
  std::replace(host.begin(), host.end(), '.', '_');
  std::replace(host.begin(), host.end(), ':', '_');
  SetFiles(host);
}

void Projects::PrepareAddress(const std::string& text) {
  state_.SearchMode = false;
  std::string url(TrimBlanks(text));
  if (ToLower(url.substr(0, 4)) != "www.") url.insert(0, "www.");
  url.insert(0, "http://");
  state_.SearchURL = url;
  // The host without its "http://www.", which every address project has by now.
  const std::string root = SiteRootOf(url);
  std::string host = root.size() > 11 ? root.substr(11) : std::string();
  host = RemoveAllOf(host, "/");
  std::replace(host.begin(), host.end(), '.', '_');
  SetFiles(host);
}

void Projects::LoadProject() {
  view_.ClearResultLines();
  state_.Addresses.Clear();
  state_.AddressCount = 0;
  state_.ClearAllLists();
  files_.ClearProblem();

  const bool data_exists = Exists(state_.DataFile);
  const bool accepted = data_exists && files_.LoadDataFile();
  if (!accepted && !state_.SearchMode) state_.MainLinks().Append(LinkItem{state_.SearchURL, 1});

  if (Exists(state_.ReportFile)) {
    files_.LoadReport();
    const auto& rows = state_.Addresses.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      view_.AddResultLine(static_cast<int64_t>(i) + 1, rows[i]);
    }
    view_.CrawlChanged(CrawlEvent::kResultsKept);
  }
  view_.ProjectDeletable(data_exists);

  view_.SetPanel(1, "Load data finished ");
  view_.SetPanel(2, std::to_string(state_.AddressCount) + " Address");
  view_.SetPanel(3, "Scan 0");
  state_.ProjectReady = true;
  if (state_.UpgradeDone) {
    view_.CrawlChanged(CrawlEvent::kReady);
    view_.SetPanel(1, "Ready now !");
  }
  // A file that exists but could not be read must not pass for an empty project.
  if (!files_.LastProblem().empty()) view_.SetPanel(1, files_.LastProblem());
}

void Projects::RegisterProject() {
  std::string name = view_.ComboText();
  if (state_.SearchMode && name.find('_') == std::string::npos &&
      LanguageOfSearch(settings_.Search) != nullptr) {
    name += '_';
    name += CodeOfSearch(settings_.Search);
  }
  auto& list = settings_.ProjectList;
  if (std::find(list.begin(), list.end(), name) != list.end()) return;
  list.insert(list.begin(), name);
  settings_.ProjectNum = static_cast<int64_t>(list.size());
  const bool stored = store_.RewriteKey();
  AddProject();
  if (!stored) view_.SetPanel(1, store_.LastError());
}

void Projects::AddProject() {
  const auto& list = settings_.ProjectList;
  view_.SetComboItems(list);
  view_.SetComboText(list.empty() ? std::string() : list.front());
  PrepareProject();
  view_.ProjectDeletable(true);
}

void Projects::PickProject(const std::string& picked) {
  auto& list = settings_.ProjectList;
  // Only an entry of the list can be picked; anything else would push the last entry out.
  if (std::find(list.begin(), list.end(), picked) == list.end()) return;
  std::vector<std::string> order{picked};
  for (const std::string& entry : list) {
    if (entry != picked) order.push_back(entry);
  }
  list = std::move(order);
  view_.SetComboItems(list);
  text_timer_.start();
}

void Projects::TextTimerTick() {
  text_timer_.stop();
  if (settings_.ProjectList.empty()) return;
  view_.SetComboText(settings_.ProjectList.front());
  PrepareProject();
}

void Projects::DeleteProject() {
  if (!view_.AskYesNo("Are you sure to delete it ?")) return;
  for (const std::string& path : {state_.DataFile, state_.ReportFile}) {
    if (!Exists(path)) continue;
    QFile file(QString::fromStdString(path));
    if (!file.remove()) {
      // The project stays listed, so its remaining file is not left behind unnamed.
      view_.ShowMessage("Could not delete " + path + ": " + file.errorString().toStdString());
      return;
    }
  }
  auto& list = settings_.ProjectList;
  if (auto it = std::find(list.begin(), list.end(), view_.ComboText()); it != list.end()) {
    list.erase(it);
  }
  settings_.ProjectNum = static_cast<int64_t>(list.size());
  view_.SetComboItems(list);
  // An emptied box is a text change too: the state then belongs to the empty text, not to the
  // project whose files are gone.
  view_.SetComboText(list.empty() ? std::string() : list.front());
  PrepareProject();
  const bool stored = store_.RewriteKey();
  view_.ProjectDeletable(!list.empty());
  if (list.empty()) view_.ClearResultLines();
  if (!stored) view_.SetPanel(1, store_.LastError());
}

std::string Projects::SaveLinks() {
  return files_.SaveDataFile() ? std::string() : files_.LastProblem();
}

std::string Projects::SaveResults() {
  return files_.WriteReport() ? std::string() : files_.LastProblem();
}

bool Projects::HasSavedLinks() const { return Exists(state_.DataFile); }

void Projects::ForgetSavedLinks() {
  if (Exists(state_.DataFile)) QFile::remove(QString::fromStdString(state_.DataFile));
}

void Projects::ExportReport() {
  if (state_.AddressCount < 1) {
    view_.ShowMessage("No eMail address found");
    return;
  }
  if (!files_.WriteReport()) {
    view_.SetPanel(1, files_.LastProblem());
    return;
  }
  if (!open_report_(QString::fromStdString(state_.ReportFile))) {
    view_.SetPanel(1, "Could not open " + state_.ReportFile + " in a text editor");
  }
}

}  // namespace tolvane
