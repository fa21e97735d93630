// The classic result page markup, for tests that look at the pattern itself.
#pragma once

#include <string_view>

namespace tolvane {

// One search result: a level-3 heading whose class holds an "r", up to its first href value.
inline constexpr std::string_view ResultPattern =
    R"(<h3 class=[\s\S]*?r[\s\S]*?>[\s\S]*?href="[\s\S]*?")";

// The engine's own domain: result links holding it are the engine's own pages.
inline constexpr std::string_view EngineDomain = "search.test";

}  // namespace tolvane
