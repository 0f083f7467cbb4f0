#pragma once
// The text-to-number conversion of the factor edits. It accepts blanks at
// both ends, an optional sign, digits with the system's decimal separator
// (and no other) and an optional exponent. The result is an extended value,
// so a number that a double cannot hold is still a number; narrowing it to
// the double the player takes raises the overflow error.
#include <QChar>
#include <QString>

#include <stdexcept>

class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QChar SystemDecimalSeparator();

// Raises EConvertError "'<text>' is not a valid floating point value".
// Magnitudes beyond the extended range come back as infinities.
long double StrToFloat(const QString& text, QChar decimalSeparator);
long double StrToFloat(const QString& text);

// Raises EOverflow when the value lies beyond the range of a double.
double NarrowToDouble(long double value);
