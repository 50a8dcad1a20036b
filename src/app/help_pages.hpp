// The built-in help pages: the introduction above the root help and the four
// topics of `help <topic>`. Markdown source with $app/$APP/$config-dir tokens.
#pragma once

#include <string_view>

namespace nv::app {

std::string_view IntroductionPage();
std::string_view ConfigPage();
std::string_view InputPage();
std::string_view AutomationPage();
std::string_view RegistryPage();

}  // namespace nv::app
