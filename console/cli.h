// The command-line front-end: runs a script file, or hands over to the console engine
// (system/console/launch), the read-evaluate-print loop written in Zol (console/engine.zol).
#pragma once
#include <string>
#include <vector>

namespace zol {

// zol [switches] [script [args...]]: the arguments before the script that begin with "--" are switches (-h
// and -V too, the short forms of --help and --version), and "--" ends them, so the argument after it is the
// script whatever it begins with. A switch the program does not know is a mistake of the command line.
struct CommandLine {
    bool help = false;      // --help, -h: a short usage, then the end (status 0)
    bool version = false;   // --version, -V: the version line, then the end (status 0)
    bool cli = false;       // --cli: the terminal console
    bool catch_ = false;    // --catch: the console after the script
    int script = -1;        // the script's index in the arguments, or -1 when there is none
    std::string unknown;    // the first switch not known: the usage goes to stderr, status 2
};
CommandLine split_command_line(const std::vector<std::string>& args);

// args: the command line after the program name. Returns the process status.
int front_end_run(const std::vector<std::string>& args);

}  // namespace zol
