#include "output/color.hpp"

namespace nv::output {

ColorDecision DecideColor(bool stdout_is_terminal, const config::Store& config, const sys::Environment& env) {
  ColorDecision d;
  d.terminal = stdout_is_terminal;
  d.color = d.terminal;
  if (config.GetBool("color")) d.color = true;
  auto no_color = env.Get("NO_COLOR");
  if (config.GetBool("nocolor") || (no_color && !no_color->empty())) d.color = false;
  return d;
}

}  // namespace nv::output
