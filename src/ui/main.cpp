// tovaro [FILE]: the main window; a file named on the command line is opened
// as OPEN would and starts playing.
#include "Com.h"
#include "FormMain.h"
#include "MediaClasses.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const HRESULT com = CoInitialize(nullptr);
    RegisterMediaClasses();

    int status = 0;
    {
        TMainForm form;
        form.show();
        const QStringList arguments = QApplication::arguments();
        if (arguments.size() > 1) {
            const QString file = QFileInfo(arguments.at(1)).absoluteFilePath();
            QTimer::singleShot(0, &form, [&form, file] { form.OpenAndPlay(file); });
        }
        status = QApplication::exec();
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return status;
}
