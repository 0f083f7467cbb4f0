/*
 * Turns typed text into a long double and, as a separate step, into a double. StrToFloat scans the
 * text once, checking its form and copying digits, point and exponent into a plain string that
 * std::from_chars converts. On the way it counts what it needs to tell a huge number from a tiny
 * one should that conversion report a range error. NarrowToDouble is where a value too large for a
 * double is refused.
 */
#include "TextToFloat.h"

#include "MathErrors.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

QChar SystemDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 ? point.front() : QChar(u'.');
}

namespace {

[[noreturn]] void raiseNotANumber(const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
}

bool isDigit(QChar c)
{
    // ASCII digits only, which keeps the casts to char below lossless.
    return c >= u'0' && c <= u'9';
}

} // namespace

long double StrToFloat(const QString& text, QChar decimalSeparator)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;

    // Rewritten into the one spelling std::from_chars reads, which ignores
    // the locale: [-]digits[.digits][e[-]digits].
    std::string number;
    qsizetype i = begin;
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int integerDigits = 0; // significant digits before the separator
    int leadingFractionZeros = 0;
    bool significant = false;
    int mantissaDigits = 0;
    for (; i < end && isDigit(text[i]); ++i, ++mantissaDigits) {
        number += static_cast<char>(text[i].unicode());
        if (text[i] != u'0')
            significant = true;
        if (significant)
            ++integerDigits;
    }
    if (i < end && text[i] == decimalSeparator) {
        number += '.';
        for (++i; i < end && isDigit(text[i]); ++i, ++mantissaDigits) {
            number += static_cast<char>(text[i].unicode());
            if (!significant && text[i] == u'0')
                ++leadingFractionZeros;
            else
                significant = true;
        }
    }
    // Digits on one side of the separator are enough: with a comma as separator "5," and ",5"
    // pass, while a lone sign or comma does not.
    if (mantissaDigits == 0)
        raiseNotANumber(text);

    long long exponent = 0;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        number += 'e';
        ++i;
        bool negativeExponent = false;
        if (i < end && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            number += text[i] == u'-' ? "-" : "";
            ++i;
        }
        int exponentDigits = 0;
        for (; i < end && isDigit(text[i]); ++i, ++exponentDigits) {
            number += static_cast<char>(text[i].unicode());
            // Keeps exponent below 10,000,000,000, so a long run of digits cannot overflow it;
            // number still receives every digit.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (exponentDigits == 0)
            raiseNotANumber(text);
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != end)
        raiseNotANumber(text);
    // Zero whatever the exponent says. Past this point there is a nonzero digit, which the
    // magnitude below relies on.
    if (!significant)
        return negative ? -0.0L : 0.0L;

    long double value = 0;
    const auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The magnitude is the power of ten of the first nonzero digit: 1e5000 gives 1 - 1 + 5000 =
    // 5000, so infinity; 0.001e-5000 gives -5000 - 2 - 1 = -5003, so zero.
    if (error == std::errc::result_out_of_range) {
        // Beyond what even the extended type holds: an infinity when the
        // number is huge, zero when it is tiny.
        const long long magnitude = integerDigits > 0 ? integerDigits - 1 + exponent
                                                      : exponent - leadingFractionZeros - 1;
        value = magnitude > 0 ? std::numeric_limits<long double>::infinity() : 0.0L;
    } else if (error != std::errc() || ptr != number.data() + number.size()) {
        raiseNotANumber(text);
    }
    return negative ? -value : value;
}

long double StrToFloat(const QString& text)
{
    return StrToFloat(text, SystemDecimalSeparator());
}

double NarrowToDouble(long double value)
{
    if (std::isnan(value))
        return std::numeric_limits<double>::quiet_NaN();
    // An infinity from StrToFloat is caught here too; a value too small for a double is rounded
    // instead, to zero at the extreme.
    if (std::fabs(value) > static_cast<long double>(std::numeric_limits<double>::max()))
        throw EOverflow();
    return static_cast<double>(value);
}
