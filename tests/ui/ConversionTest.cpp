// The factor edits' text-to-number conversion with the narrowing to a
// double, and the error box's caption and period rules.
#include "ErrorBox.h"
#include "MathErrors.h"
#include "TextToFloat.h"

#include <QTest>

#include <cmath>
#include <limits>

// Checks the path from typed text to a double in its two steps, and then the two text rules of the
// error box. StrToFloat reads the text into a long double and raises EConvertError if it is no
// number; NarrowToDouble then raises EOverflow if the value does not fit. Splitting the steps lets
// the tests tell bad text from a number that is merely too large. Each check is a data slot paired
// with the slot that runs its rows, and nothing is kept between rows.
class ConversionTest : public QObject {
    Q_OBJECT

private slots:
    void accepted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "2" << QChar('.') << 2.0;
        QTest::newRow("blanks at both ends") << "  2.5   " << QChar('.') << 2.5;
        QTest::newRow("signs") << "-0.25" << QChar('.') << -0.25;
        QTest::newRow("plus sign") << "+3" << QChar('.') << 3.0;
        QTest::newRow("no integer part") << ".5" << QChar('.') << 0.5;
        QTest::newRow("no fraction digits") << "5." << QChar('.') << 5.0;
        QTest::newRow("exponent") << "1.5E2" << QChar('.') << 150.0;
        QTest::newRow("negative exponent") << "25e-1" << QChar('.') << 2.5;
        QTest::newRow("comma where it is the separator") << "2,5" << QChar(',') << 2.5;
        QTest::newRow("largest double") << "1.7976931348623157e308" << QChar('.') << std::numeric_limits<double>::max();
        // Where long double is the 80-bit type, this is still a nonzero value after StrToFloat and
        // becomes zero only on narrowing. Underflow is no error, unlike overflow.
        QTest::newRow("too small for a double") << "1e-400" << QChar('.') << 0.0;
        QTest::newRow("too small for any type") << "1e-99999" << QChar('.') << 0.0;
        QTest::newRow("zero") << "0" << QChar('.') << 0.0;
    }

    void accepted()
    {
        QFETCH(QString, text);
        QFETCH(QChar, separator);
        QFETCH(double, value);
        // QCOMPARE allows doubles a tiny relative difference, but against 0.0 that leaves no room:
        // the underflow rows must give exactly zero.
        QCOMPARE(NarrowToDouble(StrToFloat(text, separator)), value);
    }

    void notANumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("separator");
        QTest::newRow("comma where the separator is a point") << "2,5" << QChar('.');
        // The given separator replaces the point; it is not accepted in addition to it.
        QTest::newRow("point where the separator is a comma") << "2.5" << QChar(',');
        QTest::newRow("empty") << "" << QChar('.');
        QTest::newRow("blanks only") << "   " << QChar('.');
        QTest::newRow("letters") << "abc" << QChar('.');
        QTest::newRow("trailing letters") << "2x" << QChar('.');
        QTest::newRow("blank inside") << "2 5" << QChar('.');
        QTest::newRow("exponent without digits") << "1e" << QChar('.');
        QTest::newRow("separator alone") << "." << QChar('.');
        QTest::newRow("sign alone") << "-" << QChar('.');
        QTest::newRow("tab is not a blank") << "\t2" << QChar('.');
        QTest::newRow("thousands grouping") << "1,000.5" << QChar('.');
        // C's strtold would accept this text and the hexadecimal one below, so these rows matter
        // if the conversion is ever handed to it.
        QTest::newRow("infinity") << "INF" << QChar('.');
        QTest::newRow("hexadecimal") << "0x10" << QChar('.');
        // A decimal digit in Unicode, yet refused: only 0 to 9 count.
        QTest::newRow("other digits") << QString::fromUtf8("٣") << QChar('.');
    }

    void notANumber()
    {
        QFETCH(QString, text);
        QFETCH(QChar, separator);
        try {
            StrToFloat(text, separator);
            // QFAIL records the failure and returns from the slot; it throws nothing, so the
            // handler below does not see it.
            QFAIL("no error raised");
        } catch (const EConvertError& e) {
            // The message quotes the text as typed, blanks included: three blanks stand between
            // the quotes as three blanks.
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("'%1' is not a valid floating point value").arg(text));
        }
    }

    void beyondADoubleOverflows_data()
    {
        QTest::addColumn<QString>("text");
        // The largest double is about 1.798e308, so this is the near side of the limit.
        QTest::newRow("just beyond") << "1.8e308";
        QTest::newRow("negative") << "-1e309";
        QTest::newRow("within extended") << "1e4000";
        QTest::newRow("beyond extended") << "1e99999";
        // Four hundred nines, close to 1e400: too large by its length alone, with no exponent.
        QTest::newRow("long digit string") << QString(400, u'9');
    }

    void beyondADoubleOverflows()
    {
        QFETCH(QString, text);
        // Kept outside the try: even 1e99999 must pass this step without an error, and only the
        // narrowing may raise one.
        const long double wide = StrToFloat(text, u'.');
        try {
            NarrowToDouble(wide);
            QFAIL("no error raised");
        } catch (const EOverflow& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Floating point overflow"));
        }
    }

    void boxCaption_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("caption");
        QTest::newRow("lower case, as the program is named") << "tovaro" << "Tovaro";
        QTest::newRow("upper case with extension") << "TOVARO.EXE" << "Tovaro";
        // The name is cut at the first period, not the last, so "Player" goes as well as the
        // extension.
        QTest::newRow("up to the first period") << "Media.Player.bin" << "Media";
        // The first letter is raised and all the others are lowered, which loses capitals inside
        // the name.
        QTest::newRow("mixed case") << "MyPLAYER" << "Myplayer";
        QTest::newRow("non-ASCII letters") << QString::fromUtf8("ПЛЕЕР.exe") << QString::fromUtf8("Плеер");
    }

    void boxCaption()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, caption);
        QCOMPARE(ErrorBoxCaption(fileName), caption);
    }

    void boxPeriod_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Floating point overflow" << "Floating point overflow.";
        QTest::newRow("period") << "Done." << "Done.";
        // The rows follow character order: a period is added only if the last character sorts
        // after "." (0x2E). Here ")" is 0x29, so the text stays as it is; "/" is 0x2F and gets
        // one.
        QTest::newRow("closing parenthesis comes before the period") << "failed (0x80004005)" << "failed (0x80004005)";
        QTest::newRow("exclamation mark") << "Stop!" << "Stop!";
        QTest::newRow("slash comes after the period") << "in /tmp/" << "in /tmp/.";
        QTest::newRow("digit") << "error 5" << "error 5.";
        QTest::newRow("quote") << "'2,5'" << "'2,5'";
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("ошибка") << QString::fromUtf8("ошибка.");
        // With no last character to look at, nothing is added.
        QTest::newRow("empty") << "" << "";
    }

    void boxPeriod()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }
};

// Needs only a core application, so these tests run without a display.
QTEST_GUILESS_MAIN(ConversionTest)
#include "ConversionTest.moc"
