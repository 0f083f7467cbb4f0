#include "MathErrors.h"

#include <cmath>

EZeroDivide::EZeroDivide() : EMathError("Floating point division by zero") {}
EOverflow::EOverflow() : EMathError("Floating point overflow") {}
EInvalidOp::EInvalidOp() : EMathError("Invalid floating point operation") {}

namespace {

// Decides from the operands and the result rather than from the FPU flags:
// the compiler may fold or move arithmetic around flag tests, explicit
// checks cannot be reordered away.
double checked(double a, double b, double result)
{
    if (std::isnan(result))
        throw EInvalidOp();
    if (std::isinf(result) && std::isfinite(a) && std::isfinite(b))
        throw EOverflow();
    return result;
}

} // namespace

double CheckedAdd(double a, double b)
{
    return checked(a, b, a + b);
}

double CheckedSub(double a, double b)
{
    return checked(a, b, a - b);
}

double CheckedMul(double a, double b)
{
    return checked(a, b, a * b);
}

double CheckedDiv(double a, double b)
{
    // x / 0 for a finite non-zero x is the division-by-zero fault; 0 / 0
    // and NaN / 0 are invalid (NaN result), inf / 0 is an exact infinity.
    if (b == 0.0 && std::isfinite(a) && a != 0.0)
        throw EZeroDivide();
    return checked(a, b, a / b);
}
