#pragma once
// "Save frame as…": the frame on screen saved as a PNG or JPEG picture under
// a name the user chooses. The frame is the one S would save at the moment
// the command is given; playback goes on while the dialog is open, and
// while the picture is encoded and written on a thread of the pool. Like S,
// it never leaves a partial file and never replaces a file the user did not
// agree to replace; what it did, or why nothing was saved, is said over the
// video.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QFileDialog;
class QImage;
class TMainForm;
struct TFrameCopy;

enum class TPictureType { Png, Jpeg };

// The dialog's filters, PNG first.
QStringList FrameSaveFilters();

// The name a picture chosen as AChosen with the filter AFilter is saved
// under, and its type: a name ending in .png, .jpg or .jpeg (in any case)
// keeps it and is of that type; any other name gets the filter's suffix and
// type.
QString FramePictureName(const QString& AChosen, const QString& AFilter, TPictureType& AType);

// The frame's rows as an upright picture; null when the header describes no
// picture the rows hold.
QImage FrameImage(const TFrameCopy& AFrame);

// The picture's bytes as a file of AType holds them; empty when it cannot
// be encoded.
QByteArray EncodePicture(const QImage& AImage, TPictureType AType);

class TFrameSaver : public QObject {
public:
    // Puts "Save frame as…" (the window's actionSaveFrameAs) into the
    // panel's context menu.
    explicit TFrameSaver(TMainForm& AForm);

    // The command: takes the frame on screen, asks for a name (an existing
    // one only when the user agrees to replace it) and saves it.
    void SaveFrameAs();

    // The picture as the file AName, all or nothing: a new name is taken
    // only if it is still free (AReplace false); an existing file is
    // replaced in one step, and left as it was when the write fails
    // (AReplace true). Runs on any thread; empty when written, else why
    // not, in the user's words.
    static QString WritePicture(const QImage& AImage, TPictureType AType, const QString& AName, bool AReplace);

private:
    QFileDialog& Dialog();
    // Before the dialog shows: the folder used last, else the capture
    // folder; the type used last; a name not yet taken there.
    void StartDialog(QFileDialog& ADialog);
    bool AskReplace(const QString& AName);
    void Failed(const QString& AName, const QString& AReason);
    // Back on the GUI thread: says what was saved, or why nothing was.
    void Written(const QString& AName, const QString& AFailure);

    TMainForm& FForm;
    QPointer<QFileDialog> FDialog;
};
