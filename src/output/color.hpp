// Whether output is coloured: decided once at start-up.
#pragma once

#include "sys/environment.hpp"

namespace nv::output {

struct ColorDecision {
  bool terminal = false;  // standard output is an interactive console
  bool color = false;
};

/// Colour at a terminal; the `color` setting forces it on; `nocolor` or a
/// non-empty NO_COLOR forces it off and wins.
ColorDecision DecideColor(bool stdout_is_terminal, bool color_setting, bool nocolor_setting,
                          const sys::Environment& env);

}  // namespace nv::output
