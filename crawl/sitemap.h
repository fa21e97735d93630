// Site maps as sitemaps.org describes them: which addresses a site lists, read from an XML
// <urlset>, a <sitemapindex> that names further site maps, either of them gzip-compressed,
// or a plain text file of one address a line.
//
//   Sitemap map = ReadSitemap(bytes, "www.x.test");
//   if (!map.problem.empty()) ... skipped, say why
//   map.index ? fetch map.addresses as site maps : they are pages of the site
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The protocol's limits for one file: addresses, and bytes once uncompressed.
inline constexpr size_t kSitemapMaxAddresses = 50000;
inline constexpr size_t kSitemapMaxBytes = 50 * 1024 * 1024;

struct Sitemap {
  bool index = false;                  // the addresses are further site maps
  std::vector<std::string> addresses;  // of the site's own host, in file order
  size_t foreign = 0;                  // addresses of other hosts, left out
  bool cut = false;                    // past 50,000 addresses or 50 MB: the rest left out
  std::string problem;                 // why the file was skipped; empty when it was read
};

// Reads a site map of the site on `host` (as a WebAddress writes hosts: lower case, a port
// only when it is not the scheme's own). Only http and https addresses of that host are kept,
// either scheme. Bytes that start as gzip does are inflated first, never past kSitemapMaxBytes.
Sitemap ReadSitemap(std::string_view bytes, std::string_view host);

}  // namespace tolvane
