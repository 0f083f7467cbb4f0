#pragma once
// The program's command line, read before Qt sees any of it:
//   tovaro [OPTION]... [--] [FILE]...
// Options may come anywhere before "--"; after it every word is a file, even
// one that starts with "-". A word starting with "-" that is no option is an
// error, never a file name ("-" alone is a file name). Qt's own documented
// options (kQtOptions) are passed on to Qt, and only those, only before
// "--"; "-name=value" is passed as "-name value".
#include <string>
#include <string_view>
#include <vector>

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    bool verbose = false;
    bool startOver = false;               // every file starts at its beginning
    std::vector<std::string> files;       // in the order given, as given
    std::vector<std::string> qtArguments; // for QApplication, after the program name
    std::string error;                    // Action::Error: what was wrong
};

struct QtOption {
    std::string_view name; // with its single dash
    bool takesValue;
};
// -platform, -platformpluginpath, -platformtheme, -plugin, -qwindowgeometry,
// -qwindowicon, -qwindowtitle, -reverse, -session, -style, -stylesheet,
// -widgetcount, and on X11 -display and -geometry.
extern const std::vector<QtOption> kQtOptions;

// arguments: argv without the program name. The first of --help, --version
// or an error decides; words after it are not looked at.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// What --help prints.
std::string UsageText();
// Exit statuses: 0 after --help and --version, 2 for a wrong command line.
constexpr int kUsageErrorStatus = 2;
