#pragma once
// Floating-point faults raised as exceptions instead of being masked into
// infinities and NaNs: a rate of inf or NaN must never reach the graph, and
// the caller's error box shows the reason.
#include <stdexcept>

class EMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide();
};

class EOverflow : public EMathError {
public:
    EOverflow();
};

class EInvalidOp : public EMathError {
public:
    EInvalidOp();
};

// Double arithmetic that raises where the IEEE operation would signal
// division by zero, overflow or an invalid operation. A NaN operand gives a
// NaN result and counts as invalid too. Results that are merely inexact or
// underflow are returned as they are.
double CheckedAdd(double a, double b);
double CheckedSub(double a, double b);
double CheckedMul(double a, double b);
double CheckedDiv(double a, double b);
