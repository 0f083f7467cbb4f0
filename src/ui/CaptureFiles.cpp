/*
 * Chooses a writable folder and an unused numbered name for a saved frame, and words the message
 * when saving fails. An empty folder means that neither place can be written, and callers must
 * test for it before asking for a name, since it would yield "/cap1.bmp".
 */
#include "CaptureFiles.h"

#include "Log.h"
#include "VantuPlayer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

bool NameTaken(const QString& APath)
{
    std::error_code error;
    // Does not follow links, so a link whose target is gone still counts as taken.
    const auto status = std::filesystem::symlink_status(QFile::encodeName(APath).toStdString(), error);
    return std::filesystem::exists(status);
}

} // namespace

QString CaptureFolder(const QString& AProgramFolder)
{
    if (::access(QFile::encodeName(AProgramFolder).constData(), W_OK) == 0)
        return AProgramFolder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty() || !QDir().mkpath(pictures) ||
        ::access(QFile::encodeName(pictures).constData(), W_OK) != 0)
        return {};
    return pictures;
}

QString FreeCaptureName(const QString& AFolder, std::int32_t& AIndex)
{
    // With cap1.bmp and cap2.bmp present and AIndex at 1, this returns cap3.bmp and leaves AIndex
    // at 3.
    for (;;) {
        const QString name = AFolder + QStringLiteral("/cap%1.bmp").arg(AIndex);
        if (!NameTaken(name))
            return name;
        ++AIndex;
    }
}

QString CaptureFailure(TVantuPlayer& APlayer, const TResult& AResult, const QString& AName)
{
    if (APlayer.FileName().empty())
        return QStringLiteral("No frame saved: no file is open.");
    if (APlayer.MediaTimeMode())
        return QStringLiteral("No frame saved: this file has no picture.");
    // A success code lands here too, before the generic text that needs a real failure.
    if (AResult == VFW_E_WRONG_STATE || SUCCEEDED(AResult))
        return QStringLiteral("No frame saved: no picture has been shown yet.");
    return QStringLiteral("Could not save %1: %2")
        .arg(AName, QString::fromStdString(AResult.Reason.empty() ? ResultReason(AResult) : AResult.Reason));
}
