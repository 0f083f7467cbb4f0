/*
 * Turns a raised exception into a message, and shows a message in a modal box titled after the
 * running executable. The two steps are separate calls; showing one returns once the box is
 * closed.
 */
#include "ErrorBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <new>
#include <stdexcept>

QString ErrorBoxCaption(const QString& executableFileName)
{
    // The program's name as its window is titled: programs on this system
    // are named in lower case, where the window reads "Tovaro".
    QString caption = executableFileName.section(u'.', 0, 0);
    if (!caption.isEmpty())
        caption = caption.left(1).toUpper() + caption.mid(1).toLower();
    return caption;
}

QString ErrorBoxText(const QString& message)
{
    // Letters, digits and "?" come after "." and get a period; "!" and ")" come before it and do
    // not.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void ShowErrorBox(QWidget* parent, const QString& message)
{
    const QString caption =
        ErrorBoxCaption(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QMessageBox box(QMessageBox::Critical, caption, ErrorBoxText(message), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("errorBox"));
    box.exec();
}

QString ErrorMessage(const std::exception_ptr& error)
{
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        // Has to stand before std::exception, its base class, which would otherwise catch it
        // first.
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
