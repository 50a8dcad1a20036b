#include "output/color.hpp"

namespace nv::output {

ColorDecision DecideColor(bool stdout_is_terminal, bool color_setting, bool nocolor_setting,
                          const sys::Environment& env) {
  ColorDecision d;
  d.terminal = stdout_is_terminal;
  // A terminal that says it is dumb draws escape sequences as text.
  d.color = d.terminal && env.Get("TERM") != "dumb";
  if (color_setting) d.color = true;
  auto no_color = env.Get("NO_COLOR");
  if (nocolor_setting || (no_color && !no_color->empty())) d.color = false;
  return d;
}

}  // namespace nv::output
