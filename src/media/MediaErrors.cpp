/*
 * Failures arise here in two ways. CheckMediaPath asks the system about a path and has fromErrno
 * translate what it refuses, while FailureOfMessage unpacks a GStreamer error message and passes
 * it through FailureOfError to CodeOfError. Both end in a Failure, which LogFailure can write out.
 */
#include "MediaErrors.h"

#include "GstRef.h"
#include "Log.h"
#include "LogQt.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

namespace {

// An error without a case of its own shares the code of a missing file, but its reason carries the
// system's text, so the two can still be told apart.
Failure fromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The file does not exist."};
    case ENOTDIR:
        return {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "A folder in the path does not exist."};
    case EACCES:
    case EPERM:
        return {E_ACCESSDENIED, "The file cannot be read: permission denied."};
    default:
        return {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                std::string("The file cannot be opened: ") + std::strerror(error) + "."};
    }
}

} // namespace

Failure CheckMediaPath(const std::string& path)
{
    if (path.empty())
        return {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "No file name was given."};
    struct stat st {};
    // stat follows symbolic links, so a link is judged by what it points to.
    if (::stat(path.c_str(), &st) != 0)
        return fromErrno(errno);
    if (S_ISDIR(st.st_mode))
        return {HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE), "This is a folder, not a media file."};
    if (!S_ISREG(st.st_mode))
        return {HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE),
                "This is not a regular file (a pipe, a device or a socket) and cannot be played."};
    // Opening without blocking proves readability; a regular file never
    // blocks, and O_NONBLOCK keeps it so should the path be swapped for a
    // pipe between the two calls.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fromErrno(errno);
    ::close(fd);
    // Tested after opening, so an empty file that may not be read is reported as a permission
    // problem.
    if (st.st_size == 0)
        return {VFW_E_UNKNOWN_FILE_TYPE, "The file is empty."};
    return {S_OK, {}};
}

HRESULT CodeOfError(const GError* error)
{
    if (!error)
        return E_FAIL;
    // GStreamer numbers its codes separately in each domain, so a code means something only once
    // the domain is known.
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_NOT_FOUND:
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            return E_ACCESSDENIED;
        case GST_RESOURCE_ERROR_OPEN_READ:
            return HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);
        default:
            return E_FAIL;
        }
    }
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE:
            return VFW_E_UNKNOWN_FILE_TYPE;
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_DECODE:
        case GST_STREAM_ERROR_FORMAT:
        case GST_STREAM_ERROR_NOT_IMPLEMENTED:
            return VFW_E_UNSUPPORTED_STREAM;
        default:
            return E_FAIL;
        }
    }
    if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
        return VFW_E_UNSUPPORTED_STREAM;
    return E_FAIL;
}

Failure FailureOfError(const GError* error, const gchar* debug, const char* fallback)
{
    // An empty message counts as none and gives way to fallback. A null debug string becomes an
    // empty one, because std::string cannot be built from null.
    return {CodeOfError(error), error && error->message && *error->message ? error->message : fallback,
            debug ? debug : ""};
}

Failure FailureOfMessage(GstMessage* message, const char* fallback)
{
    GErrorPtr error;
    GCharPtr debug;
    gchar* rawDebug = nullptr;
    // The temporary GErrorOut hands the error to its owner when it is destroyed at the end of this
    // statement, so error can be read only from the next one on.
    gst_message_parse_error(message, GErrorOut(error), &rawDebug);
    debug.reset(rawDebug);
    return FailureOfError(error.get(), debug.get(), fallback);
}

Failure TimeoutFailure(const char* what, int timeoutMs)
{
    // Rounded up to whole seconds: 1500 ms reads as 2 seconds, 1000 ms as 1 second.
    const int seconds = (timeoutMs + 999) / 1000;
    return {VFW_E_TIMEOUT, std::string(what) + " within " + std::to_string(seconds) +
                               (seconds == 1 ? " second." : " seconds.")};
}

void LogFailure(const char* context, const Failure& failure)
{
    // noquote keeps QDebug from putting the strings in quotes and escaping them; the separator
    // appears only when there is a detail to follow it.
    qCDebug(lcMedia).noquote() << context << QString::fromStdString(ResultText(failure.code)) << "error:"
                               << QString::fromStdString(failure.reason)
                               << (failure.detail.empty() ? QString() : "| " + QString::fromStdString(failure.detail));
}

} // namespace media
