#include "config/settings.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "config/registry_store.h"
#include "config/secret_store.h"

namespace tolvane {

double NumericPrefixValue(std::string_view text) {
  std::string digits;
  bool seen_point = false;
  bool negative = false;
  bool started = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (!started && (c == '-' || c == '+')) {
      negative = c == '-';
      started = true;
      continue;
    }
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
      digits += c;
    } else {
      break;
    }
    started = true;
  }
  double value = 0;
  if (!digits.empty() && digits != ".") {
    // from_chars, unlike strtod, reads "." as the decimal point whatever the locale (a Qt
    // program takes its locale from the environment).
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
      // Too large, or so small it is 0: only a non-zero digit before the point makes it large.
      const std::string_view whole = std::string_view(digits).substr(0, digits.find('.'));
      value = whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : HUGE_VAL;
    }
  }
  return negative ? -value : value;
}

std::optional<int64_t> ReadNumericPrefix(std::string_view text, int64_t min, int64_t max) {
  const double value = NumericPrefixValue(text);
  // Long digit runs overflow to infinity and fail here.
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::nearbyint(value);  // default rounding: half to even
  if (rounded < static_cast<double>(min) || rounded > static_cast<double>(max)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(rounded);
}

namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// One key read from the store at once and looked up by name without regard to case (the
// first of equal names counts, as for GetRegValue): a long project list then loads in time
// linear in the size of the store, not once over the whole store per project.
class KeyValues {
 public:
  KeyValues(const RegistryStore& store, const std::string& key) {
    for (auto& [name, text] : store.GetRegValues(key)) {
      values_.try_emplace(LowerAscii(name), std::move(text));
    }
  }
  std::string Get(const std::string& name) const {
    const auto it = values_.find(LowerAscii(name));
    return it == values_.end() ? std::string() : it->second;
  }
  int64_t Count() const { return static_cast<int64_t>(values_.size()); }

 private:
  std::unordered_map<std::string, std::string> values_;
};

// A whole number, blanks around it allowed, for the project count.
std::optional<int64_t> ReadWholeNumber(std::string_view text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return std::nullopt;
  size_t e = text.find_last_not_of(" \t\r\n");
  text = text.substr(b, e - b + 1);
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  bool point = false;
  for (size_t j = i; j < text.size(); ++j) {
    if (text[j] == '.' && !point) {
      point = true;
    } else if (text[j] < '0' || text[j] > '9') {
      return std::nullopt;
    }
  }
  return ReadNumericPrefix(text, kInt32Min, kInt32Max);
}

struct SettingField {
  std::string_view name;
  int64_t Settings::*field;
  int64_t min, max;
  int64_t default_value;
};

// Load and store order of the eight settings.
constexpr SettingField kFields[] = {
    {"NeverUpgrade", &Settings::NeverUpgrade, kInt16Min, kInt16Max, 0},
    {"Search", &Settings::Search, kInt16Min, kInt16Max, 0},
    {"Save", &Settings::Save, kInt16Min, kInt16Max, 2},
    {"Correlation", &Settings::Correlation, kInt16Min, kInt16Max, 1},
    {"StopNumber", &Settings::StopNumber, kInt32Min, kInt32Max, 99999},
    {"Export", &Settings::Export, kInt16Min, kInt16Max, 0},
    {"RemoveFilter", &Settings::RemoveFilter, kInt16Min, kInt16Max, 0},
    {"ExtractFilter", &Settings::ExtractFilter, kInt16Min, kInt16Max, 0},
};

const std::string kKey(kSettingsKey);
const std::string kAdvanced(kAdvancedKey);

const std::pair<const char*, std::string Settings::*> kSearchKeys[] = {
    {"BraveKey", &Settings::BraveKey},
    {"MojeekKey", &Settings::MojeekKey},
};

bool RestrictToOwner(const QString& path) {
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

SettingsStore::SettingsStore(RegistryStore& store, Settings& settings)
    : store_(store), settings_(settings), keyring_(SystemKeyring()) {}

bool SettingsStore::IsFirstStart() const {
  // The key itself marks a start that has stored its defaults; a key emptied later still
  // loads (every setting as 0), as a registry key would.
  return !store_.KeyExists(kKey);
}

void SettingsStore::LoadAll() {
  const KeyValues values(store_, kKey);
  if (auto n = ReadWholeNumber(values.Get("ProjectNum"))) settings_.ProjectNum = *n;
  // A count beyond the values the key holds names projects that are not there; a damaged or
  // edited store must not make the list billions of entries long.
  if (settings_.ProjectNum > values.Count()) settings_.ProjectNum = values.Count();
  if (settings_.ProjectNum > 0) {
    settings_.ProjectList.assign(static_cast<size_t>(settings_.ProjectNum), std::string());
    for (int64_t i = 0; i < settings_.ProjectNum; ++i) {
      settings_.ProjectList[static_cast<size_t>(i)] = values.Get("Project" + std::to_string(i + 1));
    }
  }
  for (const SettingField& f : kFields) {
    if (auto v = ReadNumericPrefix(values.Get(std::string(f.name)), f.min, f.max)) {
      settings_.*f.field = *v;
    }
  }
}

bool SettingsStore::Set(std::string_view name, const std::string& text) {
  return store_.SetRegValue(kKey, std::string(name), text);
}

void SettingsStore::SetDefaults() {
  settings_.ProjectNum = 0;
  for (const SettingField& f : kFields) settings_.*f.field = f.default_value;
}

bool SettingsStore::StoreDefaults() {
  SetDefaults();
  // One write for all of them: a store holding half the defaults would load the rest as 0.
  std::vector<std::pair<std::string, std::string>> values{{"ProjectNum", "0"}};
  for (const SettingField& f : kFields) {
    values.emplace_back(f.name, std::to_string(settings_.*f.field));
  }
  return store_.SetRegValues(kKey, values, false);
}

bool SettingsStore::StoreOne(std::string_view name) {
  for (const SettingField& f : kFields) {
    if (f.name == name) return Set(f.name, std::to_string(settings_.*f.field));
  }
  return false;
}

bool SettingsStore::RewriteKey() {
  // The deletion and every value go to the store in one write, so a write that fails keeps
  // the previous key whole instead of leaving it without its settings.
  std::vector<std::pair<std::string, std::string>> values;
  for (size_t i = 0; i < settings_.ProjectList.size(); ++i) {
    values.emplace_back("Project" + std::to_string(i + 1), settings_.ProjectList[i]);
  }
  values.emplace_back("ProjectNum", std::to_string(settings_.ProjectNum));
  // The next run checks for an upgrade again, whatever this run decided.
  values.emplace_back("NeverUpgrade", "0");
  for (const SettingField& f : kFields) {
    if (f.name == "NeverUpgrade") continue;
    values.emplace_back(f.name, std::to_string(settings_.*f.field));
  }
  return store_.SetRegValues(kKey, values, true);
}

void SettingsStore::LoadWithoutStoring() {
  if (IsFirstStart()) {
    SetDefaults();
  } else {
    LoadAll();
  }
  LoadAdvanced();
}

std::string_view WebModeName(WebMode mode) {
  return mode == WebMode::kClassic ? "classic" : "today";
}

std::optional<WebMode> ParseWebMode(std::string_view text) {
  const QByteArray lowered = QByteArray(text.data(), static_cast<qsizetype>(text.size())).toLower();
  if (lowered == "today") return WebMode::kToday;
  if (lowered == "classic") return WebMode::kClassic;
  return std::nullopt;
}

std::string_view RenderModeName(RenderMode mode) {
  switch (mode) {
    case RenderMode::kAuto:
      return "auto";
    case RenderMode::kAlways:
      return "always";
    case RenderMode::kNever:
      break;
  }
  return "never";
}

std::optional<RenderMode> ParseRenderMode(std::string_view text) {
  const QByteArray lowered = QByteArray(text.data(), static_cast<qsizetype>(text.size())).toLower();
  if (lowered == "never") return RenderMode::kNever;
  if (lowered == "auto") return RenderMode::kAuto;
  if (lowered == "always") return RenderMode::kAlways;
  return std::nullopt;
}

std::string HeadlessBrowserPath() {
  const QByteArray named = qgetenv("TOLVANE_BROWSER");
  if (!named.isEmpty()) return named.toStdString();
  return QStandardPaths::findExecutable("chromium-headless-shell").toStdString();
}

RenderMode DefaultRenderMode() {
  return HeadlessBrowserPath().empty() ? RenderMode::kNever : RenderMode::kAuto;
}

void SettingsStore::LoadAdvanced() {
  const KeyValues values(store_, kAdvanced);
  auto text = [&](const char* name, std::string& into) {
    std::string v = values.Get(name);
    if (!v.empty()) into = v;
  };
  text("SearchBase", settings_.SearchBase);
  text("HomePage", settings_.HomePage);
  text("UserAgent", settings_.UserAgent);
  settings_.Proxy = values.Get("Proxy");
  if (auto v = ReadNumericPrefix(values.Get("TransferTimeout"), 1, 86400)) {
    settings_.TransferTimeout = *v;
  }
  if (auto v = ReadNumericPrefix(values.Get("MaxPageBytes"), 1024, int64_t{1} << 40)) {
    settings_.MaxPageBytes = *v;
  }
  settings_.Web = ParseWebMode(values.Get("Web")).value_or(WebMode::kToday);
  settings_.MaxLinkDepth = ReadNumericPrefix(values.Get("MaxLinkDepth"), 1, 5);
  if (const std::string first = values.Get("ContactFirst"); !first.empty()) {
    if (auto v = ReadNumericPrefix(first, 0, 1)) settings_.ContactFirst = *v;
  }
  if (auto v = ReadNumericPrefix(values.Get("MaxPagesPerSite"), 0, kInt32Max)) {
    settings_.MaxPagesPerSite = *v;
  }
  if (auto v = ReadNumericPrefix(values.Get("PagesWithoutFinds"), 0, kInt32Max)) {
    settings_.PagesWithoutFinds = *v;
  }
  settings_.TrustedCertificates = values.Get("TrustedCertificates");
  // Absent or empty reads as the default (obey), never as 0.
  if (const std::string robots = values.Get("ObeyRobots"); !robots.empty()) {
    if (auto v = ReadNumericPrefix(robots, 0, 1)) settings_.ObeyRobots = *v;
  }
  settings_.WarcFile = values.Get("WarcFile");
  settings_.Render = ParseRenderMode(values.Get("Render")).value_or(DefaultRenderMode());
  if (auto v = ReadNumericPrefix(values.Get("RenderDeadline"), 1, 600)) {
    settings_.RenderDeadline = *v;
  }
  if (auto v = ReadNumericPrefix(values.Get("RenderMemoryMiB"), 64, int64_t{1} << 20)) {
    settings_.RenderMemoryMiB = *v;
  }
  text("SearchService", settings_.SearchService);
  settings_.SearxngBase = values.Get("SearxngBase");
  settings_.BraveBase = values.Get("BraveBase");
  settings_.MojeekBase = values.Get("MojeekBase");
  for (const auto& [name, field] : kSearchKeys) {
    std::string key = values.Get(name);
    if (!key.empty()) {
      // A copy in the file stays readable by its owner alone, whoever widened it since.
      RestrictToOwner(store_.FilePath());
    } else if (keyring_ != nullptr) {
      key = keyring_->Read(name).value_or(std::string());
    }
    settings_.*field = key;
  }
}

bool SettingsStore::StoreSearchKey(std::string_view name, const std::string& key,
                                   std::string* warning) {
  std::string Settings::*field = nullptr;
  for (const auto& [known, member] : kSearchKeys) {
    if (known == name) field = member;
  }
  if (field == nullptr) return false;
  settings_.*field = key;
  const std::string value_name(name);
  if (warning != nullptr) warning->clear();
  if (keyring_ != nullptr && keyring_->Write(value_name, key)) {
    // The keyring holds it now: no copy stays behind in the file.
    if (store_.GetRegValue(kAdvanced, value_name).empty()) return true;
    return store_.SetRegValue(kAdvanced, value_name, std::string());
  }
  if (key.empty()) return store_.SetRegValue(kAdvanced, value_name, std::string());
  // The file is made the owner's alone before the key is written into it, so it is never
  // readable by others while it holds the key. Rewrites keep the mode.
  if (!QFile::exists(store_.FilePath()) &&
      !store_.SetRegValue(kAdvanced, value_name, std::string())) {
    return false;
  }
  if (!RestrictToOwner(store_.FilePath())) return false;
  if (warning != nullptr) {
    *warning = "No keyring is available: the key is kept in " + store_.FilePath().toStdString() +
               ", readable by you alone.";
  }
  return store_.SetRegValue(kAdvanced, value_name, key);
}

bool SettingsStore::StoreAdvanced() {
  bool ok = store_.SetRegValue(kAdvanced, "SearchBase", settings_.SearchBase);
  ok = store_.SetRegValue(kAdvanced, "HomePage", settings_.HomePage) && ok;
  ok = store_.SetRegValue(kAdvanced, "UserAgent", settings_.UserAgent) && ok;
  ok = store_.SetRegValue(kAdvanced, "Proxy", settings_.Proxy) && ok;
  ok =
      store_.SetRegValue(kAdvanced, "TransferTimeout", std::to_string(settings_.TransferTimeout)) &&
      ok;
  ok = store_.SetRegValue(kAdvanced, "MaxPageBytes", std::to_string(settings_.MaxPageBytes)) && ok;
  ok = store_.SetRegValue(kAdvanced, "Web", std::string(WebModeName(settings_.Web))) && ok;
  // Unset, the depth follows the web chosen, so nothing is written that would pin it.
  ok = store_.SetRegValue(
           kAdvanced, "MaxLinkDepth",
           settings_.MaxLinkDepth ? std::to_string(*settings_.MaxLinkDepth) : std::string()) &&
       ok;
  ok = store_.SetRegValue(kAdvanced, "ContactFirst", std::to_string(settings_.ContactFirst)) && ok;
  ok =
      store_.SetRegValue(kAdvanced, "MaxPagesPerSite", std::to_string(settings_.MaxPagesPerSite)) &&
      ok;
  ok = store_.SetRegValue(kAdvanced, "PagesWithoutFinds",
                          std::to_string(settings_.PagesWithoutFinds)) &&
       ok;
  ok = store_.SetRegValue(kAdvanced, "TrustedCertificates", settings_.TrustedCertificates) && ok;
  ok = store_.SetRegValue(kAdvanced, "ObeyRobots", std::to_string(settings_.ObeyRobots)) && ok;
  ok = store_.SetRegValue(kAdvanced, "WarcFile", settings_.WarcFile) && ok;
  ok = store_.SetRegValue(kAdvanced, "SearchService", settings_.SearchService) && ok;
  ok = store_.SetRegValue(kAdvanced, "SearxngBase", settings_.SearxngBase) && ok;
  ok = store_.SetRegValue(kAdvanced, "BraveBase", settings_.BraveBase) && ok;
  ok = store_.SetRegValue(kAdvanced, "MojeekBase", settings_.MojeekBase) && ok;
  // The machine's default is left unwritten, so a browser installed later is used.
  const bool default_render = settings_.Render == DefaultRenderMode();
  ok = store_.SetRegValue(
           kAdvanced, "Render",
           default_render ? std::string() : std::string(RenderModeName(settings_.Render))) &&
       ok;
  ok = store_.SetRegValue(kAdvanced, "RenderDeadline", std::to_string(settings_.RenderDeadline)) &&
       ok;
  ok =
      store_.SetRegValue(kAdvanced, "RenderMemoryMiB", std::to_string(settings_.RenderMemoryMiB)) &&
      ok;
  return ok;
}

const std::string& SettingsStore::LastError() const { return store_.LastError(); }

}  // namespace tolvane
