#include "FrameSaver.h"

#include "CaptureFiles.h"
#include "Com.h"
#include "Dib.h"
#include "FormMain.h"
#include "LogQt.h"
#include "Panel.h"
#include "RecentFiles.h"
#include "Trace.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QThreadPool>

#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

const QString kLastFolderKey = QStringLiteral("saveFrame/lastFolder");
const QString kLastTypeKey = QStringLiteral("saveFrame/lastType");

// Near the quality of the frame itself; the picture is for keeping.
constexpr int kJpegQuality = 95;

QString Suffix(TPictureType AType)
{
    return AType == TPictureType::Jpeg ? QStringLiteral("jpg") : QStringLiteral("png");
}

QString TypeKey(TPictureType AType)
{
    return AType == TPictureType::Jpeg ? QStringLiteral("jpeg") : QStringLiteral("png");
}

bool TypeOfSuffix(const QString& ASuffix, TPictureType& AType)
{
    const QString suffix = ASuffix.toLower();
    if (suffix == QStringLiteral("png")) {
        AType = TPictureType::Png;
        return true;
    }
    if (suffix == QStringLiteral("jpg") || suffix == QStringLiteral("jpeg")) {
        AType = TPictureType::Jpeg;
        return true;
    }
    return false;
}

// A name in use, by a file, a folder or a link (a dangling one too).
bool NameTaken(const QString& APath)
{
    const QFileInfo info(APath);
    return info.exists() || info.isSymLink();
}

// Why a picture could not be written under AName, in the user's words.
QString WriteReason(const QString& AName, const QString& ASystemReason)
{
    const QString folder = QFileInfo(AName).absolutePath();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("the folder does not exist.");
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return QStringLiteral("the folder cannot be written.");
    return ASystemReason.isEmpty() ? QStringLiteral("the file could not be written.") : ASystemReason + u'.';
}

} // namespace

QStringList FrameSaveFilters()
{
    return {QStringLiteral("PNG picture (*.png)"), QStringLiteral("JPEG picture (*.jpg *.jpeg)")};
}

QString FramePictureName(const QString& AChosen, const QString& AFilter, TPictureType& AType)
{
    if (TypeOfSuffix(QFileInfo(AChosen).suffix(), AType))
        return AChosen;
    AType = AFilter == FrameSaveFilters().at(1) ? TPictureType::Jpeg : TPictureType::Png;
    return AChosen + u'.' + Suffix(AType);
}

QImage FrameImage(const TFrameCopy& AFrame)
{
    const BITMAPINFOHEADER& h = AFrame.Header;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biCompression != 0 || (h.biBitCount != 24 && h.biBitCount != 32))
        return {};
    const qint64 height = std::llabs(static_cast<long long>(h.biHeight));
    const qint64 stride = ((qint64{h.biWidth} * h.biBitCount + 31) / 32) * 4;
    if (stride * height > static_cast<qint64>(AFrame.Bits.size()) || height > 1 << 16)
        return {};
    const QImage rows(AFrame.Bits.data(), h.biWidth, static_cast<int>(height), static_cast<qsizetype>(stride),
                      h.biBitCount == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
    // Both make a copy, so the picture outlives the frame's rows. Positive
    // heights are stored bottom-up.
    QImage upright = h.biHeight > 0 ? rows.mirrored(false, true) : rows.copy();
    return upright.convertToFormat(QImage::Format_RGB888);
}

QByteArray EncodePicture(const QImage& AImage, TPictureType AType)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, AType == TPictureType::Jpeg ? "jpeg" : "png");
    if (AType == TPictureType::Jpeg)
        writer.setQuality(kJpegQuality);
    if (!writer.write(AImage)) {
        qCWarning(lcUi).noquote() << "the frame could not be encoded:" << writer.errorString();
        return {};
    }
    return bytes;
}

TFrameSaver::TFrameSaver(TMainForm& AForm)
    : QObject(&AForm), FForm(AForm)
{
    auto* action = AForm.findChild<QAction*>(QStringLiteral("actionSaveFrameAs"), Qt::FindDirectChildrenOnly);
    action->setText(QStringLiteral("Save frame as\u2026"));
    AForm.panelVideo->addAction(action);
}

QFileDialog& TFrameSaver::Dialog()
{
    if (!FDialog) {
        auto* dialog = new QFileDialog(&FForm);
        FDialog = dialog;
        dialog->setObjectName(QStringLiteral("saveFrameDialog"));
        dialog->setWindowTitle(QStringLiteral("Save frame as"));
        // Qt's own dialog, as the open dialog is.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // The name the picture is saved under may gain a suffix after the
        // dialog: the question whether to replace is asked for that name.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        dialog->setNameFilters(FrameSaveFilters());
    }
    return *FDialog;
}

void TFrameSaver::StartDialog(QFileDialog& ADialog)
{
    QSettings settings;
    QString folder = settings.value(kLastFolderKey).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = CaptureFolder(QCoreApplication::applicationDirPath());
    if (folder.isEmpty())
        folder = QDir::homePath();
    const TPictureType type =
        settings.value(kLastTypeKey).toString() == TypeKey(TPictureType::Jpeg) ? TPictureType::Jpeg : TPictureType::Png;
    ADialog.setDirectory(folder);
    ADialog.selectNameFilter(FrameSaveFilters().at(type == TPictureType::Jpeg ? 1 : 0));

    // The open file's name, numbered as captures are, past every name in use.
    QString base = QFileInfo(QString::fromStdU16String(FForm.VantuPlayer1.FileName())).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("frame");
    QString name;
    for (int n = 1;; ++n) {
        name = QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(Suffix(type));
        if (!NameTaken(QDir(folder).filePath(name)))
            break;
    }
    ADialog.selectFile(name);
}

bool TFrameSaver::AskReplace(const QString& AName)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Save frame as"),
                    QStringLiteral("%1 already exists. Replace it?").arg(QFileInfo(AName).fileName()),
                    QMessageBox::Yes | QMessageBox::No, &FForm);
    box.setObjectName(QStringLiteral("replaceFrameBox"));
    // Keeping the file is what a stray Enter or Esc does.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TFrameSaver::Failed(const QString& AName, const QString& AReason)
{
    qCDebug(lcUi).noquote() << "frame not saved as" << AName << ":" << AReason;
    FForm.ShowMessage(QStringLiteral("Could not save %1: %2").arg(QFileInfo(AName).fileName(), AReason));
    Trace("error frame-save-failed");
}

void TFrameSaver::SaveFrameAs()
{
    TVantuPlayer& player = FForm.VantuPlayer1;
    // The frame on screen when the command was given, as S would save it:
    // playback goes on while the name is chosen.
    TFrameCopy frame;
    const TResult copied = player.CopyFrame(frame);
    if (FAILED(copied)) {
        FForm.ShowMessage(CaptureFailure(player, copied, QStringLiteral("the frame")));
        Trace("error frame-save-failed");
        return;
    }
    const QImage image = FrameImage(frame);
    frame = {};
    if (image.isNull()) {
        FForm.ShowMessage(QStringLiteral("No frame saved: the picture's format is not known."));
        Trace("error frame-save-failed");
        return;
    }

    // The dialog belongs to this window: full screen would hide it.
    player.SetFullScreen(false);
    QFileDialog& dialog = Dialog();
    StartDialog(dialog);
    for (;;) {
        const int answer = dialog.exec();
        // As after the open dialog: its completion list can outlive it, and
        // the keyboard comes back to the window.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        FForm.activateWindow();
        const QStringList chosen = dialog.selectedFiles();
        if (answer != QDialog::Accepted || chosen.isEmpty())
            return;
        TPictureType type = TPictureType::Png;
        const QString name = FramePictureName(chosen.front(), dialog.selectedNameFilter(), type);
        QSettings settings;
        settings.setValue(kLastFolderKey, QFileInfo(name).absolutePath());
        settings.setValue(kLastTypeKey, TypeKey(type));

        bool replace = false;
        if (NameTaken(name)) {
            if (QFileInfo(name).isDir()) {
                Failed(name, QStringLiteral("a folder has that name."));
                return;
            }
            if (!AskReplace(name)) {
                // Back to the dialog, in that folder, the name still there
                // to change.
                dialog.setDirectory(QFileInfo(name).absolutePath());
                dialog.selectFile(QFileInfo(name).fileName());
                continue;
            }
            replace = true;
        }
        // Encoding takes a PNG of a large frame a good part of a second:
        // the window goes on meanwhile, and says what came of it when done.
        QPointer<TFrameSaver> self(this);
        QThreadPool::globalInstance()->start([self, image, type, name, replace] {
            const QString failure = WritePicture(image, type, name, replace);
            QMetaObject::invokeMethod(
                qApp, [self, name, failure] {
                    if (self)
                        self->Written(name, failure);
                },
                Qt::QueuedConnection);
        });
        return;
    }
}

QString TFrameSaver::WritePicture(const QImage& AImage, TPictureType AType, const QString& AName, bool AReplace)
{
    const QByteArray bytes = EncodePicture(AImage, AType);
    if (bytes.isEmpty())
        return QStringLiteral("the picture could not be encoded.");
    if (AReplace) {
        // Written beside the old file and put in its place only when
        // complete: a failed write leaves the old one as it was.
        QSaveFile file(AName);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return WriteReason(AName, reason);
        }
        return {};
    }
    // A name still free when the dialog closed is taken only if it is free
    // still: nothing is replaced that the user was not asked about.
    ClearErrorDescription();
    const HRESULT r =
        WriteNewFile(QFile::encodeName(AName).toStdString(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (SUCCEEDED(r))
        return {};
    QString reason = QString::fromStdString(GetErrorDescription());
    ClearErrorDescription();
    if (r == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS))
        return QStringLiteral("a file of that name appeared meanwhile; it was kept.");
    // The description names the path first; the user has it already.
    reason = reason.mid(reason.lastIndexOf(QStringLiteral(": ")) + 1).trimmed();
    return WriteReason(AName, reason);
}

void TFrameSaver::Written(const QString& AName, const QString& AFailure)
{
    if (!AFailure.isEmpty()) {
        Failed(AName, AFailure);
        return;
    }
    qCDebug(lcUi).noquote() << "frame saved as" << AName;
    FForm.ShowMessage(QStringLiteral("Saved ") + QDir::toNativeSeparators(ShortPath(AName)));
    Trace("frame-saved " + QFile::encodeName(AName).toStdString());
}
