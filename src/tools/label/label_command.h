// kq742-tool label: one label drawn as a printer of a given resolution and page would print it,
// so engineers can check a template without a printer. Needs Qt Gui, so the tool has it only in
// builds with the GUI.
#pragma once

#include "tools/subcommand.h"

namespace kq::tools {

// kq742-tool label [--template FILE.PNT] [--text SERIAL] [--rotate 0..3] --dpi N --size WxH
//                  OUT.png|OUT.pdf
// Runs without a display: it starts a QGuiApplication on the offscreen platform unless one is
// running or QT_QPA_PLATFORM names another platform.
int RunLabel(Args args, std::ostream& out, std::ostream& err);

inline constexpr Subcommand kLabelSubcommand{
    "label", "draw one label (a .PNT template or the defaults) into a PNG or PDF page", &RunLabel};

}  // namespace kq::tools
