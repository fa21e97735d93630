/*
 * Builds a set of made-up web sites inside a FixtureWeb for tests, hides contact addresses in a
 * chosen spot of each and notes the right answers beside it. InstallFocusWeb picks language,
 * shape, placement and size for a site and hands them to a SiteBuilder, which registers pages,
 * robots.txt and site maps as routes and writes the planted addresses back into the FocusSite. One
 * random generator, started from the options' seed, runs through all sites, so an added or moved
 * draw changes everything drawn after it. GzipStored packs the compressed site maps without a
 * compression library.
 */
#include "tests/fixtureweb/focus_web.h"

#include <QRandomGenerator>
#include <QSet>
#include <array>
#include <utility>

namespace tolvane::fixture {

namespace {

// What a site of one language calls its pages.
struct Language {
  // Goes into the html lang attribute, the FocusSite and the host name, so it has to be fit for
  // all three.
  const char* code;
  std::array<const char*, 3> contact;  // link texts of the contact page
  // Entries pair up with contact by index, because ChooseContactLink draws one number for both.
  // Entry 0 also serves for the contact path of site-map-only sites and for the URL on the other
  // host in the site map.
  std::array<const char*, 3> contact_slug;
  const char* imprint;
  const char* imprint_slug;
  const char* privacy;
  const char* privacy_slug;
  const char* about;
  const char* about_slug;
  const char* team;
  const char* team_slug;
  const char* home;
  const char* news;
  const char* news_slug;
  const char* shop;
  const char* shop_slug;
  const char* services;
  const char* services_slug;
  const char* events;
  const char* events_slug;
  const char* more;
  // Building blocks for site names, filler text, slugs and tag paths. They are ASCII without
  // dashes, since slugs join them with dashes and Related turns those dashes back into spaces.
  std::array<const char*, 8> words;
};

// Filled by position, and nearly every field is a plain string, so two swapped entries would still
// compile and only show up as wrong links. Slugs are spelt without accents because they go into
// URLs as they stand.
const std::array<Language, 10> kLanguages = {{
    {"en",
     {"Contact", "Contact us", "Get in touch"},
     {"contact", "contact-us", "get-in-touch"},
     "Legal notice",
     "legal-notice",
     "Privacy policy",
     "privacy-policy",
     "About us",
     "about-us",
     "Our team",
     "team",
     "Home",
     "News",
     "news",
     "Shop",
     "shop",
     "Services",
     "services",
     "Events",
     "events",
     "Read more",
     {"garden", "coffee", "river", "market", "winter", "story", "harbour", "light"}},
    {"de",
     {"Kontakt", "Kontaktieren Sie uns", "So erreichen Sie uns"},
     {"kontakt", "kontaktieren", "anfahrt"},
     "Impressum",
     "impressum",
     "Datenschutz",
     "datenschutzerklaerung",
     "Über uns",
     "ueber-uns",
     "Unser Team",
     "team",
     "Startseite",
     "Aktuelles",
     "aktuelles",
     "Shop",
     "shop",
     "Leistungen",
     "leistungen",
     "Termine",
     "termine",
     "Weiterlesen",
     {"garten", "kaffee", "fluss", "markt", "winter", "chronik", "hafen", "licht"}},
    {"fr",
     {"Contact", "Contactez-nous", "Nous joindre"},
     {"contact", "contactez-nous", "nous-joindre"},
     "Mentions légales",
     "mentions-legales",
     "Confidentialité",
     "politique-de-confidentialite",
     "Qui sommes-nous",
     "qui-sommes-nous",
     "Notre équipe",
     "equipe",
     "Accueil",
     "Actualités",
     "actualites",
     "Boutique",
     "boutique",
     "Prestations",
     "prestations",
     "Agenda",
     "agenda",
     "Lire la suite",
     {"jardin", "cafe", "riviere", "marche", "hiver", "histoire", "port", "lumiere"}},
    {"es",
     {"Contacto", "Contáctenos", "Escríbenos"},
     {"contacto", "contactenos", "escribenos"},
     "Aviso legal",
     "aviso-legal",
     "Privacidad",
     "politica-de-privacidad",
     "Quiénes somos",
     "quienes-somos",
     "Equipo",
     "equipo",
     "Inicio",
     "Noticias",
     "noticias",
     "Tienda",
     "tienda",
     "Servicios",
     "servicios",
     "Agenda",
     "agenda",
     "Leer más",
     {"jardin", "cafe", "rio", "mercado", "invierno", "historia", "puerto", "luz"}},
    {"it",
     {"Contatti", "Contattaci", "Scrivici"},
     {"contatti", "contattaci", "scrivici"},
     "Note legali",
     "note-legali",
     "Privacy",
     "privacy",
     "Chi siamo",
     "chi-siamo",
     "Il team",
     "team",
     "Home",
     "Notizie",
     "notizie",
     "Negozio",
     "negozio",
     "Servizi",
     "servizi",
     "Eventi",
     "eventi",
     "Leggi tutto",
     {"giardino", "caffe", "fiume", "mercato", "inverno", "storia", "porto", "luce"}},
    {"nl",
     {"Contact", "Neem contact op", "Bereikbaarheid"},
     {"contact", "neem-contact-op", "bereikbaarheid"},
     "Colofon",
     "colofon",
     "Privacyverklaring",
     "privacy",
     "Over ons",
     "over-ons",
     "Medewerkers",
     "medewerkers",
     "Home",
     "Nieuws",
     "nieuws",
     "Winkel",
     "winkel",
     "Diensten",
     "diensten",
     "Agenda",
     "agenda",
     "Lees meer",
     {"tuin", "koffie", "rivier", "markt", "winter", "verhaal", "haven", "licht"}},
    {"pl",
     {"Kontakt", "Napisz do nas", "Dane kontaktowe"},
     {"kontakt", "napisz-do-nas", "dane-kontaktowe"},
     "Nota prawna",
     "nota-prawna",
     "Polityka prywatności",
     "polityka-prywatnosci",
     "O nas",
     "o-nas",
     "Zespół",
     "zespol",
     "Strona główna",
     "Aktualności",
     "aktualnosci",
     "Sklep",
     "sklep",
     "Usługi",
     "uslugi",
     "Wydarzenia",
     "wydarzenia",
     "Czytaj dalej",
     {"ogrod", "kawa", "rzeka", "rynek", "zima", "historia", "port", "swiatlo"}},
    {"pt",
     {"Contato", "Fale conosco", "Entre em contato"},
     {"contato", "fale-conosco", "entre-em-contato"},
     "Aviso legal",
     "aviso-legal",
     "Privacidade",
     "privacidade",
     "Quem somos",
     "quem-somos",
     "Equipe",
     "equipe",
     "Início",
     "Notícias",
     "noticias",
     "Loja",
     "loja",
     "Serviços",
     "servicos",
     "Eventos",
     "eventos",
     "Leia mais",
     {"jardim", "cafe", "rio", "mercado", "inverno", "historia", "porto", "luz"}},
    {"sv",
     {"Kontakt", "Kontakta oss", "Hitta hit"},
     {"kontakt", "kontakta-oss", "hitta-hit"},
     "Juridisk information",
     "juridisk-information",
     "Integritetspolicy",
     "integritetspolicy",
     "Om oss",
     "om-oss",
     "Medarbetare",
     "medarbetare",
     "Hem",
     "Nyheter",
     "nyheter",
     "Butik",
     "butik",
     "Tjänster",
     "tjanster",
     "Evenemang",
     "evenemang",
     "Läs mer",
     {"tradgard", "kaffe", "alv", "torg", "vinter", "historia", "hamn", "ljus"}},
    {"cs",
     {"Kontakt", "Kontakty", "Napište nám"},
     {"kontakt", "kontakty", "napiste-nam"},
     "Právní informace",
     "pravni-informace",
     "Ochrana osobních údajů",
     "ochrana-osobnich-udaju",
     "O nás",
     "o-nas",
     "Náš tým",
     "tym",
     "Úvod",
     "Aktuality",
     "aktuality",
     "Obchod",
     "obchod",
     "Služby",
     "sluzby",
     "Akce",
     "akce",
     "Číst dále",
     {"zahrada", "kava", "reka", "trh", "zima", "pribeh", "pristav", "svetlo"}},
}};

// SiteBuilder compares these strings, and they become part of the host name. A shape that
// MakeItems does not know gets the news section of a magazine.
constexpr std::array<const char*, 4> kShapes = {"magazine", "shop", "company", "association"};
// Local parts of mail addresses. The draws that use bounded(8) rely on this count, and sites with
// deep contacts take the first three to six in order.
constexpr std::array<const char*, 8> kPeople = {"anna.berg",   "jan.novak",   "maria.rossi",
                                                "lukas.meier", "sofia.lopez", "piet.dekker",
                                                "ewa.nowak",   "joao.silva"};

// Pages are sent as UTF-8, which matches the charset that Page declares.
QByteArray B(const QString& text) { return text.toUtf8(); }

// How a site marks the parts of its pages.
enum class Markup { kSemantic, kDivClasses, kBare };

// Serves for one site and one call of Build. The first two steps choose paths and names and store
// them in members; the later ones turn them into routes. The HTML helpers read those members as
// they stand at the moment of the call, which is why the choices come first.
class SiteBuilder {
 public:
  // Only references are kept, so all four arguments have to outlive the builder.
  SiteBuilder(FixtureWeb& web, FocusSite& site, const Language& language, QRandomGenerator& rng)
      : web_(web), site_(site), l_(language), rng_(rng) {
    domain_ = site.host.startsWith("www.") ? site.host.mid(4) : site.host;
    // One style holds for the whole site. The cast relies on Markup having exactly the values 0 to
    // 2.
    markup_ = static_cast<Markup>(rng_.bounded(3));
  }

  // The order matters. MakeItems sets the paths, names and flags that Page reads, so it runs
  // before the first page is built. Robots draws sitemap_style_, which Sitemaps needs at the end.
  // Trap follows Listings because on shop sites both register section_path_. Moving a step also
  // moves its random draws and so changes the sites a seed gives.
  void Build() {
    ChooseContactLink();
    MakeItems();
    Robots();
    Home();
    FixedPages();
    Items();
    Listings();
    Trap();
    Sitemaps();
  }

 private:
  QString Pick(const std::array<const char*, 8>& words) {
    return QString::fromUtf8(words[rng_.bounded(static_cast<quint32>(words.size()))]);
  }
  QString Address(const QString& local) { return local + "@" + domain_; }

  void ChooseContactLink() {
    const int choice = static_cast<int>(rng_.bounded(3));
    contact_text_ = QString::fromUtf8(l_.contact[static_cast<size_t>(choice)]);
    contact_path_ = "/" + QString::fromUtf8(l_.contact_slug[static_cast<size_t>(choice)]) + "/";
    // Some sites give their pages numbers rather than names.
    if (rng_.bounded(4) == 0) contact_path_ = "/p/" + QString::number(rng_.bounded(10, 99)) + "/";
    // Values 7, 8 and 9 select the icon, image and title forms in ContactLink, one site in ten
    // each; 0 to 6 give a plain text link.
    link_form_ = static_cast<int>(rng_.bounded(10));
    // Overrides whatever path was drawn above, for example with /service/contact-river/ on an
    // English site. Page writes the contact link only for header and footer sites, so no page
    // links here and just the site map leads to it.
    if (site_.placement == ContactPlacement::kSitemapOnly) {
      contact_path_ =
          "/service/" + QString::fromUtf8(l_.contact_slug[0]) + "-" + Pick(l_.words) + "/";
    }
  }

  // The contact page's link as this site writes it: words, an icon with its aria-label, an
  // image with its alt text, or a title.
  QString ContactLink() const {
    // The svg holds no text, so the aria-label is the only wording that says where this link goes.
    if (link_form_ == 7) {
      return "<a href=\"" + contact_path_ + "\" aria-label=\"" + contact_text_ +
             "\"><svg viewBox=\"0 0 8 8\"><path d=\"M0 0h8v8H0z\"/></svg></a>";
    }
    if (link_form_ == 8) {
      return "<a href=\"" + contact_path_ + "\"><img src=\"/img/mail.png\" alt=\"" + contact_text_ +
             "\"></a>";
    }
    if (link_form_ == 9) {
      return "<a href=\"" + contact_path_ + "\" title=\"" + contact_text_ + "\">&#9993;</a>";
    }
    return "<a href=\"" + contact_path_ + "\">" + contact_text_ + "</a>";
  }

  QString Link(const QString& path, const QString& text) const {
    return "<a href=\"" + Tail(path) + "\">" + text + "</a>";
  }
  // Session ids: every link of a page carries one, new for each page.
  QString Tail(const QString& path) const {
    // The id joins an existing query with an ampersand: with session 1f, /news/ becomes
    // /news/?sid=1f and /news/?sort=date becomes /news/?sort=date&sid=1f. Pages are registered
    // under the bare path, so one page is linked under many URLs.
    if (!session_ids_ || path.startsWith("http")) return path;
    return path + (path.contains('?') ? "&" : "?") + "sid=" + session_;
  }

  // For the name "header", the semantic style gives a header element with class site-header, the
  // second style a div with id header and class header-area, and the bare style a div with no
  // attributes at all, which leaves a reader no hint of its role.
  QString Open(const char* semantic, const char* name) const {
    switch (markup_) {
      case Markup::kSemantic:
        return QString("<") + semantic + " class=\"site-" + name + "\">";
      case Markup::kDivClasses:
        return QString("<div id=\"") + name + "\" class=\"" + name + "-area\">";
      case Markup::kBare:
        break;
    }
    return "<div>";
  }
  // Needs the same semantic name as the matching Open, or the tags will not pair up. Both div
  // styles close alike.
  QString Close(const char* semantic) const {
    return markup_ == Markup::kSemantic ? QString("</") + semantic + ">" : QString("</div>");
  }

  // Wraps main in the frame shared by the whole site: header, nav and footer. Title and main go in
  // as HTML without escaping, so callers pass ready markup.
  QByteArray Page(const QString& title, const QString& main, bool home = false) {
    // Set before nav and footer are put together, because Link reads it through Tail. The draw
    // happens on sites without session ids too, so each extra page shifts all later draws.
    session_ = QString::number(rng_.generate(), 16);
    QString nav = Link("/", QString::fromUtf8(l_.home));
    nav += " " + Link(section_path_, section_name_);
    if (site_.shape == "company" || site_.shape == "association") {
      nav += " " + Link(events_or_news_path_, events_or_news_name_);
    }
    // Empty except on association sites, where this link is the way into the calendar that Trap
    // builds.
    if (!calendar_path_.isEmpty()) nav += " " + Link(calendar_path_, "&#128197;");
    nav += " " + Link(about_path_, QString::fromUtf8(l_.about));
    if (site_.placement == ContactPlacement::kHeader) nav += " " + ContactLink();
    QString footer = Link(privacy_path_, QString::fromUtf8(l_.privacy));
    if (has_imprint_) footer += " | " + Link(imprint_path_, QString::fromUtf8(l_.imprint));
    if (site_.placement == ContactPlacement::kFooter) footer += " | " + ContactLink();
    QString body = "<!DOCTYPE html>\n<html lang=\"" + QString(l_.code) +
                   "\"><head><meta charset=\"utf-8\"><title>" + title + " - " + name_ +
                   "</title></head>\n<body>\n" + Open("header", "header") + "<a href=\"" +
                   Tail("/") + "\" class=\"logo\">" + name_ + "</a>\n" + Open("nav", "nav") + nav +
                   Close("nav") + "\n" + Close("header") + "\n<main><h1>" + title + "</h1>\n" +
                   main + "\n</main>\n" + Open("footer", "footer") + "<p>" + footer +
                   "</p><p>&copy; 2026 " + name_ + "</p>" + Close("footer") + "\n";
    // These sites have no contact page. The addresses stand as plain text after the footer of the
    // start page and nowhere else in the frame.
    if (home && site_.placement == ContactPlacement::kHomeOnly) {
      body += "<div class=\"contact-box\"><p>" + QString::fromUtf8(l_.contact[0]) + ": " +
              home_addresses_.join(", ") + "</p></div>\n";
    }
    return B(body + "</body></html>\n");
  }

  // Each sentence takes five draws, so changing a count here changes what follows for the same
  // seed.
  QString Filler(int sentences) {
    QString text;
    for (int i = 0; i < sentences; ++i) {
      text += "<p>" + Pick(l_.words) + " " + Pick(l_.words) + " " + Pick(l_.words) + ", " +
              Pick(l_.words) + " " + Pick(l_.words) + ".</p>\n";
    }
    return text;
  }

  // Fixes the names, paths and flags of the site and the full list of item paths before any page
  // exists, so that pages can link to items that are registered later.
  void MakeItems() {
    name_ = Pick(l_.words) + " " + Pick(l_.words);
    name_[0] = name_[0].toUpper();
    const QString shape = site_.shape;
    if (shape == "shop") {
      section_path_ = "/" + QString(l_.shop_slug) + "/";
      section_name_ = QString::fromUtf8(l_.shop);
    } else if (shape == "company") {
      section_path_ = "/" + QString(l_.services_slug) + "/";
      section_name_ = QString::fromUtf8(l_.services);
    } else if (shape == "association") {
      section_path_ = "/" + QString(l_.events_slug) + "/";
      section_name_ = QString::fromUtf8(l_.events);
    } else {
      section_path_ = "/" + QString(l_.news_slug) + "/";
      section_name_ = QString::fromUtf8(l_.news);
    }
    events_or_news_path_ = "/" + QString(l_.news_slug) + "/";
    events_or_news_name_ = QString::fromUtf8(l_.news);
    // A magazine's section already is the news path. Without the switch to /archive/, Listings
    // would register the item listing and the list of extras under the same path.
    if (events_or_news_path_ == section_path_) events_or_news_path_ = "/archive/";
    about_path_ = "/" + QString(l_.about_slug) + "/";
    team_path_ = about_path_ + QString(l_.team_slug) + "/";
    privacy_path_ = "/" + QString(l_.privacy_slug) + "/";
    imprint_path_ = "/" + QString(l_.imprint_slug) + "/";
    // Decides both whether Page links to the imprint and whether FixedPages creates it, which
    // keeps the link from pointing nowhere.
    has_imprint_ = site_.placement == ContactPlacement::kFooter ||
                   site_.placement == ContactPlacement::kHeader;
    // The month has to lie within the years 2000 to 2049 that Trap builds, or the nav link would
    // have no page behind it.
    if (site_.shape == "association") calendar_path_ = section_path_ + "calendar/2026-01/";
    // The draw is made for these two shapes only, and one in three of them gets session ids. The
    // other two shapes get their trap in Trap.
    session_ids_ = (site_.shape == "magazine" || site_.shape == "company") && rng_.bounded(3) == 0;
    if (session_ids_) site_.trap = "session ids";
    // Four fifths of the pages are items, but at least 20: 100 pages give 80 items and 20 extras,
    // while 15 pages give 20 items and no extras. Related, Home and Items rely on this minimum.
    const int items = std::max(20, site_.pages * 8 / 10);
    for (int i = 0; i < items; ++i) {
      QString slug = Pick(l_.words) + "-" + Pick(l_.words) + "-" + Pick(l_.words);
      // Three random words can repeat. The words hold no digits, so adding the index makes the
      // slug unique: a second river-coffee-light drawn at 31 becomes river-coffee-light-31.
      if (used_.contains(slug)) slug += "-" + QString::number(i);
      used_.insert(slug);
      items_.append(section_path_ + slug + "/");
    }
    const int pages_left = std::max(0, site_.pages - items);
    for (int i = 0; i < pages_left; ++i) {
      extras_.append(events_or_news_path_ + Pick(l_.words) + "-" + QString::number(i) + "/");
    }
  }

  // Needs a filled items_, as there would be nothing to draw from otherwise. Picks are
  // independent, so a list may name an item twice or link a page to itself.
  QString Related(int count) {
    QString links = "<ul class=\"related\">\n";
    for (int i = 0; i < count; ++i) {
      const QString& item =
          items_[static_cast<qsizetype>(rng_.bounded(static_cast<quint32>(items_.size())))];
      // Field 2 of a path split at slashes is the slug: /news/river-coffee-light/ yields
      // river-coffee-light, shown as three words.
      links += "<li>" + Link(item, item.section('/', 2, 2).replace('-', ' ')) + "</li>\n";
    }
    return links + "</ul>\n";
  }

  void Robots() {
    QString robots = "User-agent: *\nDisallow: /search/\nDisallow: /cart/\n";
    // Style 0 has no site map, 1 has one at /sitemap.xml that robots.txt does not mention, 2 names
    // an index and 3 a single gzip file. Sites whose contact page is found only through the site
    // map draw from 1 to 3, since with style 0 nothing would lead to it.
    const int style = site_.placement == ContactPlacement::kSitemapOnly
                          ? 1 + static_cast<int>(rng_.bounded(3))
                          : static_cast<int>(rng_.bounded(4));
    sitemap_style_ = style;
    if (style == 2) robots += "\nSitemap: https://" + site_.host + "/sitemap_index.xml\n";
    if (style == 3) robots += "\nSitemap: https://" + site_.host + "/site-map.xml.gz\n";
    site_.sitemap = style == 0 ? "none" : style == 1 ? "/sitemap.xml" : "robots.txt";
    Route route;
    route.content_type = "text/plain";
    route.body = B(robots);
    web_.SetRoute(site_.host, "/robots.txt", std::move(route));
  }

  void Home() {
    if (site_.placement == ContactPlacement::kHomeOnly) {
      // Filled before the call of Page below, which prints this list on the start page.
      home_addresses_ = {Address("info"), Address(kPeople[rng_.bounded(8)])};
      site_.contact_addresses += home_addresses_;
    }
    // Page 2 of the listing exists on every site, because there are at least 20 items and Listings
    // puts ten on a page.
    QString main = Filler(2) + "<h2>" + section_name_ + "</h2>\n" + Related(8) +
                   Link(section_path_ + "page/2/", QString::fromUtf8(l_.more)) + "\n";
    web_.AddPage(site_.host, "/", Page(name_, main, true));
  }

  void FixedPages() {
    QString about = Filler(4);
    // From the start page, about is one click away, the team page with the press address two, and
    // each person's page three.
    if (site_.placement == ContactPlacement::kDeep) {
      about += "<p>" + Link(team_path_, QString::fromUtf8(l_.team)) + "</p>\n";
      QString team = Filler(1) + "<p>Press: " + Address("press") + "</p>\n<ul>\n";
      site_.contact_addresses << Address("press");
      // Gives 3 to 6 people, taken from the front of kPeople, so nobody appears twice and the
      // index stays below 8.
      const int people = 3 + static_cast<int>(rng_.bounded(4));
      for (int i = 0; i < people; ++i) {
        const QString person = QString::fromLatin1(kPeople[static_cast<size_t>(i)]);
        // QString::replace changes the string in place, so it works on a copy: the path gets a
        // dash and the shown name a space, while the address below keeps its dot.
        const QString path = team_path_ + QString(person).replace('.', '-') + "/";
        QString shown = QString(person).replace('.', ' ');
        team += "<li>" + Link(path, shown) + "</li>\n";
        web_.AddPage(site_.host, path,
                     Page(shown, Filler(2) + "<p>E-mail: " + Address(person) + "</p>\n"));
        site_.contact_addresses << Address(person);
      }
      web_.AddPage(site_.host, team_path_, Page(QString::fromUtf8(l_.team), team + "</ul>\n"));
    }
    web_.AddPage(site_.host, about_path_, Page(QString::fromUtf8(l_.about), about));
    // The lambda records the address in the same step that prints it, so the expected list matches
    // the page. Other placements get no address here, since it would give a second, easier place
    // to find one.
    web_.AddPage(site_.host, privacy_path_,
                 Page(
                     QString::fromUtf8(l_.privacy), Filler(6) + [&] {
                       if (site_.placement != ContactPlacement::kFooter &&
                           site_.placement != ContactPlacement::kHeader) {
                         return QString();
                       }
                       site_.contact_addresses << Address("privacy");
                       return "<p>" + Address("privacy") + "</p>\n";
                     }()));
    if (has_imprint_) {
      const QString owner = Address(kPeople[rng_.bounded(8)]);
      site_.contact_addresses << owner;
      web_.AddPage(
          site_.host, imprint_path_,
          Page(QString::fromUtf8(l_.imprint), "<p>" + name_ + "</p><p>" + owner + "</p>\n"));
    }
    // The other two placements have no contact page. Sitemaps leaves contact_path_ out for the
    // same two, so both conditions have to change together.
    if (site_.placement == ContactPlacement::kFooter ||
        site_.placement == ContactPlacement::kHeader ||
        site_.placement == ContactPlacement::kSitemapOnly) {
      const QStringList addresses = {Address("info"), Address("office")};
      site_.contact_addresses += addresses;
      web_.AddPage(site_.host, contact_path_,
                   Page(contact_text_, Filler(1) + "<p>" + addresses.join("<br>") + "</p>\n"));
    }
  }

  void Items() {
    for (qsizetype i = 0; i < items_.size(); ++i) {
      QString main = Filler(3);
      // Now and then an article names its author's address: no contact page, but an address.
      if (i % 40 == 17) {
        // Hits items 17, 57, 97 and so on. With at least 20 items, every site has at least one
        // such address, and it goes into other_addresses to keep it apart from the contact
        // addresses.
        const QString author = Address("author" + QString::number(i));
        site_.other_addresses << author;
        main += "<p>" + author + "</p>\n";
      }
      // Listings registers a tag page for every word of the language, so whichever word is drawn
      // here has a page.
      main += Related(4) + "<p>" + Link("/tag/" + Pick(l_.words) + "/", "#tag") + " " +
              Link(section_path_ + "?sort=date&view=list", "sort") + "</p>\n";
      web_.AddPage(site_.host, items_[i], Page(items_[i].section('/', 2, 2), main));
    }
    for (const QString& extra : extras_) {
      web_.AddPage(site_.host, extra, Page(extra.section('/', 2, 2), Filler(2) + Related(3)));
    }
  }

  void Listings() {
    const qsizetype per_page = 10;
    // Rounds up: 25 items make (25 + 9) / 10 = 3 pages, the last with 5 items.
    const qsizetype pages = (items_.size() + per_page - 1) / per_page;
    for (qsizetype p = 1; p <= pages; ++p) {
      QString main;
      for (qsizetype i = (p - 1) * per_page; i < std::min(items_.size(), p * per_page); ++i) {
        main += "<p>" + Link(items_[i], items_[i].section('/', 2, 2)) + "</p>\n";
      }
      // The last page has no next link, so the chain ends there.
      if (p < pages)
        main += Link(section_path_ + "page/" + QString::number(p + 1) + "/", "&raquo;");
      // The first page sits at the section path itself, where the nav points, and not at page/1/.
      web_.AddPage(site_.host,
                   p == 1 ? section_path_ : section_path_ + "page/" + QString::number(p) + "/",
                   Page(section_name_, main));
    }
    if (!extras_.isEmpty()) {
      QString main;
      for (const QString& extra : extras_)
        main += "<p>" + Link(extra, extra.section('/', 2, 2)) + "</p>\n";
      web_.AddPage(site_.host, events_or_news_path_, Page(events_or_news_name_, main));
    }
    for (const char* word : l_.words) {
      web_.AddPage(site_.host, "/tag/" + QString::fromUtf8(word) + "/",
                   Page("#" + QString::fromUtf8(word), Related(10)));
    }
  }

  void Trap() {
    if (site_.shape == "association") {
      // A calendar that goes on for fifty years, a month a page.
      site_.trap = "calendar";
      const QString base = section_path_ + "calendar/";
      // Adds 600 pages, chained in both directions. The outermost links name December 1999 and
      // January 2050, for which this loop adds no page.
      for (int year = 2000; year < 2050; ++year) {
        for (int month = 1; month <= 12; ++month) {
          const auto name = [&](int y, int m) {
            // Months are padded to two digits, giving 2026-01, the same form as calendar_path_.
            return base + QString("%1-%2/").arg(y).arg(m, 2, 10, QLatin1Char('0'));
          };
          // The year changes with the month at either end: January 2026 goes back to 2025-12,
          // December 2026 on to 2027-01.
          const int py = month == 1 ? year - 1 : year, pm = month == 1 ? 12 : month - 1;
          const int ny = month == 12 ? year + 1 : year, nm = month == 12 ? 1 : month + 1;
          web_.AddPage(site_.host, name(year, month),
                       Page(section_name_ + QString(" %1/%2").arg(month).arg(year),
                            Link(name(py, pm), "&laquo;") + " " + Link(name(ny, nm), "&raquo;")));
        }
      }
    } else if (site_.shape == "shop") {
      // One listing in every sort order and view, each answered with the same page.
      if (site_.trap.isEmpty()) site_.trap = "sort orders";
      QString orders;
      // Four sort keys, two views and two directions make 16 links to the same section path that
      // differ only in their query.
      for (const char* sort : {"price", "name", "date", "rating"}) {
        for (const char* view : {"grid", "list"}) {
          for (const char* dir : {"asc", "desc"}) {
            orders += Link(section_path_ + QString("?sort=%1&view=%2&dir=%3").arg(sort, view, dir),
                           QString(sort) + " " + view + " " + dir) +
                      "\n";
          }
        }
      }
      Route route;
      route.body = Page(section_name_, orders + Related(10));
      web_.SetRoute(site_.host, section_path_, std::move(route));
    }
  }

  void Sitemaps() {
    QStringList pages = {"/", about_path_, privacy_path_};
    if (has_imprint_) pages << imprint_path_;
    // Leaves out the placements for which FixedPages creates no contact page, so the site map
    // lists no dead contact path.
    if (site_.placement != ContactPlacement::kHomeOnly &&
        site_.placement != ContactPlacement::kDeep) {
      pages << contact_path_;
    }
    if (site_.placement == ContactPlacement::kDeep) pages << team_path_;
    // This set holds the fixed pages and is closed right away, since style 2 serves it as it is.
    // Styles 1 and 3 cut the closing tag off, add the items and close it again.
    QString page_set =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const QString& path : pages) {
      page_set += "<url><loc>https://" + site_.host + path + "</loc></url>\n";
    }
    // Sites list pages of their other hosts too; those are no part of this site.
    page_set += "<url><loc>https://shop." + domain_ + "/" + QString(l_.contact_slug[0]) +
                "/</loc></url>\n</urlset>\n";
    QString posts = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset>\n";
    for (const QString& item : items_) {
      posts +=
          "<url><loc>https://" + site_.host + item + "</loc><lastmod>2026-01-01</lastmod></url>\n";
    }
    posts += "</urlset>\n";
    Route xml;
    xml.content_type = "application/xml";
    // The file names in these cases have to match the ones Robots wrote into robots.txt.
    switch (sitemap_style_) {
      case 1: {
        xml.body = B(page_set);
        // Has to match the ending of page_set exactly, line break included; otherwise the items
        // would land after the closing tag.
        xml.body.replace("</urlset>\n", "");
        for (const QString& item : items_) {
          xml.body += B("<url><loc>https://" + site_.host + item + "</loc></url>\n");
        }
        xml.body += "</urlset>\n";
        web_.SetRoute(site_.host, "/sitemap.xml", xml);
        break;
      }
      case 2: {
        xml.body = B("<?xml version=\"1.0\"?>\n<sitemapindex>\n<sitemap><loc>https://" +
                     site_.host + "/post-sitemap.xml</loc></sitemap>\n<sitemap><loc>https://" +
                     site_.host + "/page-sitemap.xml.gz</loc></sitemap>\n</sitemapindex>\n");
        // Passed without a move because the same Route is filled again for the next file.
        web_.SetRoute(site_.host, "/sitemap_index.xml", xml);
        xml.body = B(posts);
        web_.SetRoute(site_.host, "/post-sitemap.xml", xml);
        Route gz;
        gz.content_type = "application/gzip";
        // In this style the contact page, if there is one, is listed only in the gzip half of the
        // index; the plain half holds items.
        gz.body = GzipStored(B(page_set));
        web_.SetRoute(site_.host, "/page-sitemap.xml.gz", std::move(gz));
        break;
      }
      case 3: {
        Route gz;
        gz.content_type = "application/x-gzip";
        QByteArray all = B(page_set);
        all.replace("</urlset>\n", "");
        for (const QString& item : items_) {
          all += B("<url><loc>https://" + site_.host + item + "</loc></url>\n");
        }
        all += "</urlset>\n";
        gz.body = GzipStored(all);
        web_.SetRoute(site_.host, "/site-map.xml.gz", std::move(gz));
        break;
      }
      default:
        break;
    }
  }

  FixtureWeb& web_;
  // Read for host, shape, placement and page count, and written with the addresses, trap and site
  // map kind that a test compares against.
  FocusSite& site_;
  const Language& l_;
  QRandomGenerator& rng_;
  Markup markup_;
  QString domain_, name_;
  QString contact_text_, contact_path_;
  int link_form_ = 0;
  QString section_path_, section_name_, events_or_news_path_, events_or_news_name_;
  QString about_path_, team_path_, privacy_path_, imprint_path_;
  bool has_imprint_ = false;
  bool session_ids_ = false;
  QString session_;
  QStringList home_addresses_;
  QStringList items_, extras_;
  // Slugs handed out so far, used only to spot repeats in MakeItems.
  QSet<QString> used_;
  int sitemap_style_ = 0;
  QString calendar_path_;
};

// Table-driven CRC-32 as the gzip trailer needs it. The table is computed once, on the first call.
quint32 Crc32(const QByteArray& data) {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      // The subtraction turns the lowest bit into a mask of all ones or all zeros, so the
      // polynomial is applied just when that bit is set, without a branch.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[n] = c;
    }
    return t;
  }();
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : data) crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFFu] ^ (crc >> 8);
  // The start value is all ones and the result is inverted, so empty data gives 0.
  return ~crc;
}

// Writes the lowest byte first: 0x1234 in two bytes becomes 0x34, 0x12. At most four bytes, since
// shifting a 32-bit value further is undefined.
void AppendLittle(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

QString PlacementName(ContactPlacement placement) {
  switch (placement) {
    case ContactPlacement::kFooter:
      return "footer";
    case ContactPlacement::kHeader:
      return "header";
    case ContactPlacement::kHomeOnly:
      return "home page only";
    case ContactPlacement::kDeep:
      return "2-3 clicks deep";
    case ContactPlacement::kSitemapOnly:
      return "site map only";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets
  // compilers warn when a new placement is not handled.
  return {};
}

// Produces a valid gzip stream whose deflate blocks are stored, not compressed, so the output is
// slightly larger than the input.
QByteArray GzipStored(const QByteArray& data) {
  // The length is given because the header contains zero bytes, at which a plain C string would
  // end.
  QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  qsizetype at = 0;
  // The body runs at least once, so empty data still gets the one final block that deflate
  // requires.
  do {
    // A stored block keeps its length in 16 bits. 70000 bytes become a block of 65535 with flag 0
    // and one of 4465 with flag 1.
    const qsizetype length = std::min<qsizetype>(65535, data.size() - at);
    const bool last = at + length >= data.size();
    out += static_cast<char>(last ? 1 : 0);
    AppendLittle(out, static_cast<quint32>(length), 2);
    // Deflate wants the ones' complement of the length as a check: 4465 is followed by 61070.
    AppendLittle(out, static_cast<quint32>(~length & 0xFFFF), 2);
    out += data.mid(at, length);
    at += length;
  } while (at < data.size());
  AppendLittle(out, Crc32(data), 4);
  AppendLittle(out, static_cast<quint32>(data.size()), 4);
  return out;
}

// Spreads languages, shapes and placements by index, so a run with enough sites covers them
// evenly. A count of zero or less gives an empty list.
QList<FocusSite> InstallFocusWeb(FixtureWeb& web, const FocusWebOptions& options) {
  QRandomGenerator rng(options.seed);
  QList<FocusSite> sites;
  for (int i = 0; i < options.sites; ++i) {
    const Language& language = kLanguages[static_cast<size_t>(i) % kLanguages.size()];
    FocusSite site;
    site.language = language.code;
    // Two neighbours share a shape while their placement moves on. Site 13, for example, is
    // Spanish (13 % 10 = 3) and a company (13 / 2 = 6, 6 % 4 = 2).
    site.shape = kShapes[static_cast<size_t>(i / 2) % kShapes.size()];
    site.placement = static_cast<ContactPlacement>(i % kContactPlacements);
    // The index makes the host unique even when shape and language repeat.
    site.host = QString("www.%1-%2%3.test").arg(site.shape).arg(language.code).arg(i);
    site.start = "https://" + site.host + "/";
    // The upper limit is not reached: 50 and 80 give 50 to 79. If max_pages is not above
    // min_pages, the draw is from one value and min_pages results.
    site.pages = options.min_pages + static_cast<int>(rng.bounded(static_cast<quint32>(
                                         std::max(1, options.max_pages - options.min_pages))));
    // The builder writes into site through a reference, so Build has to finish before site is
    // moved into the list.
    SiteBuilder(web, site, language, rng).Build();
    sites.append(std::move(site));
  }
  return sites;
}

}  // namespace tolvane::fixture
