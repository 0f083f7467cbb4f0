// The command line as the program reads it before Qt: options, files, "--",
// Qt's own options, and what is an error. No display needed.
#include "CommandLine.h"

#include <QTest>

#include <string>
#include <vector>

// Feeds word lists to ParseCommandLine and compares the CommandLine it returns with the expected
// one, then searches UsageText for the options a user may give. The cases are rows of a table:
// parse_data fills it, and Qt Test runs parse once for each row, fetching the columns by name.
// Lists of words are compared as joined text, so that a mismatch prints readably. The two metatype
// declarations let the word lists and the action travel through the table's columns; they stand
// outside the unnamed namespace and ahead of the first use, as Qt needs.
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

using Words = std::vector<std::string>;

// Turns {"a", "b"} into "a | b"; an empty list gives an empty string. The order of the words is
// kept, so a difference in order fails the comparison too.
QString Joined(const Words& words)
{
    QStringList list;
    for (const std::string& w : words)
        list << QString::fromStdString(w);
    return list.join(QStringLiteral(" | "));
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // Every row must stream its values in the order the columns are added here, with matching
    // types. In the Help, Version and Error rows the flags, files and qt values are only
    // placeholders, because parse compares no more than the action and the error there.
    void parse_data()
    {
        QTest::addColumn<Words>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<bool>("startOver");
        QTest::addColumn<Words>("files");
        QTest::addColumn<Words>("qt");
        QTest::addColumn<QString>("error");
        using A = CommandLine::Action;
        QTest::newRow("nothing") << Words{} << A::Run << false << false << Words{} << Words{} << "";
        QTest::newRow("one file") << Words{"a.mkv"} << A::Run << false << false << Words{"a.mkv"} << Words{} << "";
        // The files are deliberately not in alphabetical order: a parser that sorted them would
        // fail here.
        QTest::newRow("files in order") << Words{"b.mp4", "a.mkv", "c.ogg"} << A::Run << false << false
                                        << Words{"b.mp4", "a.mkv", "c.ogg"} << Words{} << "";
        QTest::newRow("verbose before") << Words{"--verbose", "a.mkv"} << A::Run << true << false << Words{"a.mkv"} << Words{}
                                        << "";
        QTest::newRow("verbose after") << Words{"a.mkv", "--verbose"} << A::Run << true << false << Words{"a.mkv"} << Words{}
                                       << "";
        QTest::newRow("start over") << Words{"--start-over", "a.mkv"} << A::Run << false << true << Words{"a.mkv"}
                                    << Words{} << "";
        QTest::newRow("start over after files, with verbose")
            << Words{"a.mkv", "b.mkv", "--start-over", "--verbose"} << A::Run << true << true
            << Words{"a.mkv", "b.mkv"} << Words{} << "";
        // The message repeats the whole word, "=1" included, not just the option's name.
        QTest::newRow("start over takes no value") << Words{"--start-over=1"} << A::Error << false << false
                                                   << Words{} << Words{} << "unknown option '--start-over=1'";
        QTest::newRow("start over after double dash is a file")
            << Words{"--", "--start-over"} << A::Run << false << false << Words{"--start-over"} << Words{} << "";
        QTest::newRow("help") << Words{"--help"} << A::Help << false << false << Words{} << Words{} << "";
        QTest::newRow("-h") << Words{"-h"} << A::Help << false << false << Words{} << Words{} << "";
        // The unknown --bogus after --help raises no error: the first word that settles the
        // outcome wins. The row "error before help" is the same rule the other way round.
        QTest::newRow("help among files") << Words{"a.mkv", "--help", "--bogus"} << A::Help << false << false
                                          << Words{"a.mkv"} << Words{} << "";
        QTest::newRow("version") << Words{"--version"} << A::Version << false << false << Words{} << Words{} << "";
        QTest::newRow("unknown long") << Words{"--bogus", "a.mkv"} << A::Error << false << false << Words{} << Words{}
                                      << "unknown option '--bogus'";
        QTest::newRow("unknown short") << Words{"a.mkv", "-x"} << A::Error << false << false << Words{} << Words{}
                                       << "unknown option '-x'";
        QTest::newRow("error before help") << Words{"-x", "--help"} << A::Error << false << false << Words{} << Words{}
                                           << "unknown option '-x'";
        QTest::newRow("verbose takes no value") << Words{"--verbose=1"} << A::Error << false << false << Words{} << Words{}
                                                << "unknown option '--verbose=1'";
        // Only the first "--" is dropped. The second comes after the end of the options and is
        // kept as a file name, as is the lone dash.
        QTest::newRow("double dash ends options")
            << Words{"--", "--help", "-reverse", "--", "-"} << A::Run << false << false
            << Words{"--help", "-reverse", "--", "-"} << Words{} << "";
        QTest::newRow("double dash alone") << Words{"--"} << A::Run << false << false << Words{} << Words{} << "";
        // The first --verbose sets the flag, while the second, after "--", is a file of that name.
        QTest::newRow("options before double dash") << Words{"--verbose", "a", "--", "--verbose"} << A::Run << true << false
                                                    << Words{"a", "--verbose"} << Words{} << "";
        QTest::newRow("a lone dash is a file") << Words{"-"} << A::Run << false << false << Words{"-"} << Words{} << "";
        QTest::newRow("dot slash dash") << Words{"./-reverse"} << A::Run << false << false << Words{"./-reverse"} << Words{}
                                        << "";
        QTest::newRow("qt flag") << Words{"-reverse", "a.mkv"} << A::Run << false << false << Words{"a.mkv"}
                                 << Words{"-reverse"} << "";
        QTest::newRow("qt option with value") << Words{"-platform", "offscreen", "a.mkv"} << A::Run << false << false
                                              << Words{"a.mkv"} << Words{"-platform", "offscreen"} << "";
        // The one word is split at "=" into two for Qt, the same form as when the value is given
        // as a separate word.
        QTest::newRow("qt option with =") << Words{"-style=Fusion"} << A::Run << false << false << Words{}
                                          << Words{"-style", "Fusion"} << "";
        // The word after an option that needs a value is taken unexamined: --verbose goes to Qt as
        // the title, and the verbose flag stays false.
        QTest::newRow("qt option's value looks like an option")
            << Words{"-qwindowtitle", "--verbose"} << A::Run << false << false << Words{} << Words{"-qwindowtitle", "--verbose"}
            << "";
        QTest::newRow("qt option without its value") << Words{"a.mkv", "-platform"} << A::Error << false << false << Words{}
                                                      << Words{} << "option '-platform' needs a value";
        // Here the message names the option without "=1", unlike the one for an unknown option.
        QTest::newRow("qt flag with a value") << Words{"-reverse=1"} << A::Error << false << false << Words{} << Words{}
                                              << "option '-reverse' takes no value";
        QTest::newRow("qt option with two dashes is not taken")
            << Words{"--platform", "xcb"} << A::Error << false << false << Words{} << Words{}
            << "unknown option '--platform'";
        // An option outside the accepted list is refused here instead of being passed on to Qt.
        QTest::newRow("undocumented qt option") << Words{"-qmljsdebugger=port:1"} << A::Error << false << false << Words{}
                                                << Words{} << "unknown option '-qmljsdebugger=port:1'";
        QTest::newRow("qt options after double dash are files")
            << Words{"--", "-platform", "x"} << A::Run << false << false << Words{"-platform", "x"} << Words{} << "";
    }

    void parse()
    {
        QFETCH(Words, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(bool, verbose);
        QFETCH(bool, startOver);
        QFETCH(Words, files);
        QFETCH(Words, qt);
        QFETCH(QString, error);
        // The action and the error are compared for every row, so a successful parse must also
        // leave the error empty.
        const CommandLine line = ParseCommandLine(arguments);
        QCOMPARE(int(line.action), int(action));
        QCOMPARE(QString::fromStdString(line.error), error);
        // After help, version or an error the remaining fields are left unchecked; a row such as
        // "unknown long" expects no files though a.mkv was given.
        if (action != CommandLine::Action::Run)
            return;
        QCOMPARE(line.verbose, verbose);
        QCOMPARE(line.startOver, startOver);
        QCOMPARE(Joined(line.files), Joined(files));
        QCOMPARE(Joined(line.qtArguments), Joined(qt));
    }

    void usageNamesEveryOption()
    {
        const QString usage = QString::fromStdString(UsageText());
        for (const char* word : {"--help", "--version", "--verbose", "--start-over", "--", "[FILE]..."})
            QVERIFY2(usage.contains(QLatin1String(word)), word);
        // The name must be followed by a space or a line end, so that a longer option beginning
        // with the same letters does not count: "-stylesheet" alone would not pass for "-style".
        for (const QtOption& o : kQtOptions)
            QVERIFY2(usage.contains(QString::fromLatin1(o.name.data(), int(o.name.size())) + u' ') ||
                         usage.contains(QString::fromLatin1(o.name.data(), int(o.name.size())) + u'\n'),
                     o.name.data());
    }
};

// This main creates no Qt application object, so the test runs without a display.
QTEST_APPLESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
