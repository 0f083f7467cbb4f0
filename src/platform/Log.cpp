/*
 * Routes the program's log lines to Qt logging categories and puts result codes into words.
 * LogLine and LogEnabled both find their category through categoryOf, and EnableLog switches the
 * debug level they test. ParseLogRequest only reads the setting's text; acting on the result is
 * left to its caller.
 */
#include "Log.h"

#include "LogQt.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Info and above: debug messages, which everything here logs at, stay off
// until EnableLog.
Q_LOGGING_CATEGORY(lcMedia, "tovaro.media", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEngine, "tovaro.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "tovaro.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDesktop, "tovaro.desktop", QtInfoMsg)

namespace {

const QLoggingCategory& categoryOf(LogArea area)
{
    switch (area) {
    case LogArea::Media:
        return lcMedia();
    case LogArea::Engine:
        return lcEngine();
    case LogArea::Ui:
        break;
    }
    return lcUi();
}

} // namespace

// Lets a caller skip building a costly text; LogLine makes the same check itself.
bool LogEnabled(LogArea area)
{
    return categoryOf(area).isDebugEnabled();
}

void LogLine(LogArea area, const std::string& text)
{
    const QLoggingCategory& category = categoryOf(area);
    // The logger object does not check the category, hence the test here. noquote keeps Qt from
    // putting the text in quotation marks.
    if (category.isDebugEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug().noquote() << QString::fromStdString(text);
}

std::string ResultText(HRESULT r)
{
    // Room for "0x", eight digits and the terminator, 11 bytes in all.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(r));
    return text;
}

std::string ResultReason(HRESULT r)
{
    const char* words = "it failed for a reason not given";
    // E_ACCESSDENIED equals HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), so that error needs no case
    // of its own; a second one would not compile.
    switch (r) {
    case E_OUTOFMEMORY:
        words = "there is not enough memory";
        break;
    case E_ACCESSDENIED:
        words = "access was denied";
        break;
    case E_NOTIMPL:
        words = "this file does not offer it";
        break;
    case E_INVALIDARG:
        words = "a value was out of range";
        break;
    case VFW_E_WRONG_STATE:
        words = "the player was not ready for it";
        break;
    case VFW_E_TIMEOUT:
        words = "it did not finish in time";
        break;
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND):
        words = "the file or folder does not exist";
        break;
    case HRESULT_FROM_WIN32(ERROR_FILE_EXISTS):
        words = "a file of that name exists";
        break;
    default:
        break;
    }
    return std::string(words) + " (" + ResultText(r) + ")";
}

void EnableLog(bool on)
{
    // Replaces the rules of any earlier call.
    QLoggingCategory::setFilterRules(on ? QStringLiteral("tovaro.*.debug=true") : QStringLiteral("tovaro.*.debug=false"));
    if (on)
        qSetMessagePattern(QStringLiteral("%{time process} %{category}: %{message}"));
}

LogRequest ParseLogRequest(const char* value)
{
    LogRequest request;
    if (!value || !*value || std::strcmp(value, "0") == 0)
        return request;
    request.log = true;
    // Only "gst" alone or before a colon counts: "gstreamer" turns on just our own log.
    if (std::strncmp(value, "gst", 3) == 0 && (value[3] == '\0' || value[3] == ':')) {
        request.gstLevel = 2; // warnings
        if (value[3] == ':') {
            const int level = std::atoi(value + 4);
            // "gst:5" gives 5 and "gst:12" gives 9, while "gst:", "gst:x" and "gst:0" stay at 2.
            if (level > 0)
                request.gstLevel = std::min(level, 9);
        }
    }
    return request;
}
