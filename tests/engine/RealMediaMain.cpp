// Real playback needs the application object (video window, posted
// messages) and the media classes in the registry. Without a display Qt's
// offscreen platform is used; sound goes to a clocked fake sink unless the
// environment names another.
#include "Com.h"
#include "FilterGraph.h"
#include "MediaClasses.h"
#include "TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::setenv("TOVARO_AUDIO_SINK", "fakesink sync=true", 0);
    QApplication app(argc, argv);
    CoInitialize(nullptr);
    RegisterMediaClasses();
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
