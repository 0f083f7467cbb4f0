#pragma once
// The application's error box: what a handler raised, shown to the user,
// after which the program goes on.
#include <QString>

#include <exception>

class QWidget;

// The executable's file name up to its first ".", its first letter in
// upper case and every letter after it in lower case ("tovaro" and
// "TOVARO.BIN" give "Tovaro", as the window is titled).
QString ErrorBoxCaption(const QString& executableFileName);
// The message as the box shows it: a period is appended when the last
// character comes after "." in character order.
QString ErrorBoxText(const QString& message);

// A modal box over parent with the stop icon and an OK button.
void ShowErrorBox(QWidget* parent, const QString& message);
// The message of a raised error, as the box shows it.
QString ErrorMessage(const std::exception_ptr& error);
