#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class RegistryStore;
class SecretStore;

inline constexpr std::string_view kSettingsKey = "Software\\Tolvane\\Project";
inline constexpr std::string_view kAdvancedKey = "Software\\Tolvane\\Advanced";
inline constexpr std::string_view kProductTitle = "Orvast Tolvane 3.0";

// Which web the program is made for: today's (https, robots.txt, decoded addresses; the
// default) or the plain-http web the program was first written for, exactly as it behaved then.
enum class WebMode { kToday, kClassic };

// "today" or "classic".
std::string_view WebModeName(WebMode mode);
// The mode a text names ("today" or "classic", letter case ignored); nullopt for anything else.
std::optional<WebMode> ParseWebMode(std::string_view text);

// Whether today's crawl renders pages in a headless browser before it scans them: never, where
// the static page looks like it needs scripts (auto), or every page (always).
enum class RenderMode { kNever, kAuto, kAlways };
// "never", "auto" or "always".
std::string_view RenderModeName(RenderMode mode);
// The mode a text names (letter case ignored); nullopt for anything else.
std::optional<RenderMode> ParseRenderMode(std::string_view text);
// The headless browser pages are rendered with: TOLVANE_BROWSER when set, else
// chromium-headless-shell on the PATH; empty when there is none.
std::string HeadlessBrowserPath();
// What Render is when nobody set it: auto where the browser is installed, never elsewhere.
RenderMode DefaultRenderMode();

// The settings and the project list. Every value is 0 (and the list empty) until loaded.
struct Settings {
  int64_t ProjectNum = 0;
  std::vector<std::string> ProjectList;
  int64_t NeverUpgrade = 0;
  int64_t Search = 0;
  int64_t Save = 0;
  int64_t Correlation = 0;
  int64_t StopNumber = 0;
  int64_t Export = 0;
  int64_t RemoveFilter = 0;
  int64_t ExtractFilter = 0;

  // Settings of our own, in the key Software\Tolvane\Advanced.
  std::string SearchBase = "http://search.test";
  std::string HomePage = "http://www.tolvane.example";
  std::string UserAgent = "Orvast Tolvane/3.0 (+http://www.tolvane.example)";
  std::string Proxy;                        // "host:port"; empty means a direct connection
  int64_t TransferTimeout = 30;             // seconds for a whole request
  int64_t MaxPageBytes = 16 * 1024 * 1024;  // decoded body cap
  WebMode Web = WebMode::kToday;            // absent or unknown: today
  // How many clicks from a site's first page are followed (1 .. 5); unset means the web's
  // own default (WebRules::LinkDepth).
  std::optional<int64_t> MaxLinkDepth;
  // Today's web: each site's pages are read contact pages first, with its site maps, a budget
  // and bounded traps (1); 0 reads them in the order they are filed, breadth first.
  int64_t ContactFirst = 1;
  // Today's web: requests one site may cost (0: no limit), and how many pages in a row that
  // add no address end a site whose promising pages found none (0: never).
  int64_t MaxPagesPerSite = 60;
  int64_t PagesWithoutFinds = 20;
  std::string TrustedCertificates;  // a PEM file of extra authorities; empty: the system's only
  int64_t ObeyRobots = 1;           // 0 for a site one owns; only today's web reads robots.txt
  std::string WarcFile;             // where the crawl archives what it fetched; empty: nowhere
  // Pages read in the headless browser; LoadAdvanced makes an absent value DefaultRenderMode().
  RenderMode Render = RenderMode::kNever;
  int64_t RenderDeadline = 15;     // seconds a page may take in the browser
  int64_t RenderMemoryMiB = 1024;  // the browser's size past which it is killed and restarted
  // Today's search service: "searxng", "brave", "mojeek" or "classic" (the result pages at
  // SearchBase). Classic web reads the classic result pages whatever this says.
  std::string SearchService = "searxng";
  // Each service's base address; empty: the address the service documents.
  std::string SearxngBase, BraveBase, MojeekBase;
  // The services' keys, in memory only: they are secrets and never go to the store with the
  // other settings (see SecretStore).
  std::string BraveKey, MojeekKey;

  // "Orvast Tolvane, " followed by the maker's home page: the first line of our files.
  std::string BannerLine() const { return "Orvast Tolvane, " + HomePage; }
};

// The numeric prefix of a text: blanks, tabs and line feeds are skipped wherever they stand;
// an optional sign, digits and one decimal point are read up to the first other character;
// no digits give 0. Unrounded; a digit run too long for a double gives an infinity.
double NumericPrefixValue(std::string_view text);

// The numeric prefix of a stored text (NumericPrefixValue), rounded half to even. nullopt
// when the result lies outside [min, max].
std::optional<int64_t> ReadNumericPrefix(std::string_view text, int64_t min, int64_t max);

inline constexpr int64_t kInt16Min = -32768, kInt16Max = 32767;
inline constexpr int64_t kInt32Min = -2147483648LL, kInt32Max = 2147483647LL;

// The settings operations over the store. Each returns false when the store could not be
// written (the store's LastError says why); memory is updated all the same.
class SettingsStore {
 public:
  SettingsStore(RegistryStore& store, Settings& settings);

  // True when no settings have been stored yet (the settings key does not exist).
  bool IsFirstStart() const;
  void LoadAll();
  bool StoreDefaults();
  void SetDefaults();                    // the defaults of StoreDefaults, in memory only
  bool StoreOne(std::string_view name);  // one of the eight settings, from memory
  bool RewriteKey();                     // project values, ProjectNum, NeverUpgrade "0", settings
  void LoadAdvanced();                   // our own key; absent values keep the defaults
  // The settings as a start would see them, storing nothing: the defaults at a first start,
  // else the stored ones; then our own key. For commands that must leave the folder alone.
  void LoadWithoutStoring();
  bool StoreAdvanced();
  // Keeps a search service's key ("BraveKey", "MojeekKey") in the keyring; where none
  // answers, in our own key, with the settings file made readable by its owner alone, and
  // `warning` says so. An empty key removes it from both. LoadAdvanced reads the keys back.
  bool StoreSearchKey(std::string_view name, const std::string& key,
                      std::string* warning = nullptr);
  // The keyring the keys go to; nullptr: none, the settings file only.
  void UseKeyring(std::shared_ptr<SecretStore> keyring) { keyring_ = std::move(keyring); }

  const std::string& LastError() const;

 private:
  bool Set(std::string_view name, const std::string& text);
  RegistryStore& store_;
  Settings& settings_;
  std::shared_ptr<SecretStore> keyring_;
};

}  // namespace tolvane
