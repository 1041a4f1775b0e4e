#pragma once

// The program's options, read with GLib's option parser before anything else
// runs: no display, no instance guard, no data folder.

#include <optional>

namespace vlm::app {

struct Options {
    bool automation = false; // --automation, in builds that accept WebDriver
};

// Reads the options of `argv` (which it leaves as it is). Arguments that are
// not options are allowed and play no part here. Returns the options to run
// with, or the exit status when the command line was all there was to do:
// 0 after --help/-h or --version (printed to stdout), 2 after an unknown or
// malformed option (the error and the usage on stderr).
struct Parsed {
    std::optional<Options> run;
    int exit_status = 0;
};
Parsed parse_command_line(int argc, char** argv);

} // namespace vlm::app
