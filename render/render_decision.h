// Whether a page read without scripts likely holds more once its scripts run: the signs of a
// page that needs a browser, read from its static bytes alone.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

struct StaticPageSigns {
  bool needs_browser = false;
  std::string reason;  // the first sign found, or why none was
};

// The signs, in this order:
//   - a <noscript> that asks for JavaScript;
//   - an application shell: little visible text, an empty mount element (id="root", "app",
//     "__next", <app-root>, ...) and scripts;
//   - a script that names a data source of contact details (fetch, XMLHttpRequest, axios,
//     jQuery's ajax around a contact, team or mail address path, or a data-* attribute naming one);
//   - a script holding the parts of an address that do not make one as written ("@" alone in
//     a string, String.fromCharCode(64), atob, a reversed string).
StaticPageSigns ReadStaticPageSigns(std::string_view html);

}  // namespace tolvane
