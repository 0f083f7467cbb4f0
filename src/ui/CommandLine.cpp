/*
 * Turns the argument words into one CommandLine value in a single left-to-right pass, and builds
 * the help text. One option table serves both: the parser looks words up in it to decide what is
 * passed on to Qt, and the help lists its entries. Errors come back as a value with Action::Error,
 * not as exceptions.
 */
#include "CommandLine.h"

// takesValue decides whether the parser consumes the following word: a wrong flag would turn a
// value into a file name or swallow a file. The help lists the options in this order.
const std::vector<QtOption> kQtOptions = {
    {"-platform", true},     {"-platformpluginpath", true}, {"-platformtheme", true}, {"-plugin", true},
    {"-qwindowgeometry", true}, {"-qwindowicon", true},     {"-qwindowtitle", true},  {"-reverse", false},
    {"-session", true},      {"-style", true},              {"-stylesheet", true},    {"-widgetcount", false},
    {"-display", true},      {"-geometry", true},
};

namespace {

const QtOption* FindQtOption(std::string_view name)
{
    for (const QtOption& o : kQtOptions)
        if (o.name == name)
            return &o;
    return nullptr;
}

// Starts from a fresh CommandLine, so files and options gathered before the error are dropped.
CommandLine Failed(std::string error)
{
    CommandLine failed;
    failed.action = CommandLine::Action::Error;
    failed.error = std::move(error);
    return failed;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // An empty word counts as a file too. The length test also makes word[1] below valid.
        if (!options || word.size() < 2 || word[0] != '-') {
            line.files.push_back(word);
            continue;
        }
        if (word == "--") {
            options = false;
        } else if (word == "--help" || word == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (word == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        } else if (word == "--verbose") {
            line.verbose = true;
        } else if (word == "--start-over") {
            line.startOver = true;
        } else {
            const std::size_t equals = word.find('=');
            // Without '=' the position is npos and the name is the whole word.
            const std::string name = word.substr(0, equals);
            const QtOption* qt = word[1] == '-' ? nullptr : FindQtOption(name);
            if (!qt)
                return Failed("unknown option '" + word + "'");
            if (!qt->takesValue) {
                if (equals != std::string::npos)
                    return Failed("option '" + name + "' takes no value");
                line.qtArguments.push_back(name);
            } else if (equals != std::string::npos) {
                line.qtArguments.push_back(name);
                // Only the first '=' splits: "-stylesheet=a=b" gives the value "a=b", and
                // "-style=" gives an empty one.
                line.qtArguments.push_back(word.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                line.qtArguments.push_back(name);
                // Stepping i keeps the value from being parsed again. It is taken whatever it
                // looks like, so in "-style --" the "--" is the value and options go on.
                line.qtArguments.push_back(arguments[++i]);
            } else {
                return Failed("option '" + name + "' needs a value");
            }
        }
    }
    return line;
}

std::string UsageText()
{
    std::string text =
        "Usage: tovaro [OPTION]... [--] [FILE]...\n"
        "Play FILEs one after another: when one ends the next opens and plays.\n"
        "A file of 5 minutes or more starts where it was stopped last time.\n"
        "\n"
        "  -h, --help        show this help and exit\n"
        "      --version     show the version and exit\n"
        "      --verbose     write a log to standard error (as TOVARO_DEBUG=1 does)\n"
        "      --start-over  start every file at its beginning, not where it was\n"
        "                    stopped last time\n"
        "  --                end of options: every word after it is a file\n"
        "\n"
        "Qt's own options are passed on to Qt when they come before '--':\n ";
    std::size_t column = 1;
    for (const QtOption& o : kQtOptions) {
        std::string item = " " + std::string(o.name) + (o.takesValue ? " VALUE" : "");
        // The first four items bring column to 17, 43, 64 and 78, which still fits; the fifth
        // starts a new line.
        if (column + item.size() > 78) {
            text += "\n ";
            column = 1;
        }
        text += item;
        column += item.size();
    }
    text +=
        "\n"
        "\n"
        "A file whose name starts with '-' is named after '--' or as ./-name.\n"
        "Exit status: 0 when all went well, 2 for a wrong command line.\n";
    return text;
}
