// Media tests need a Qt application: the graph drains its bus and posts its
// notifications through the Qt event loop, and the video window is a widget.
#include "Com.h"
#include "FilterGraph.h"
#include "TestSupport.h"
#include "Log.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Without an X server the widgets still work on Qt's offscreen platform.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The tests never depend on a sound device; CTest sets the same.
    setenv("TOVARO_AUDIO_SINK", "fakesink sync=true", 0);
    // TOVARO_DEBUG=1 shows the media layer's log, as in the program.
    EnableLog(ParseLogRequest(std::getenv("TOVARO_DEBUG")).log);
    QApplication app(argc, argv);
    CoInitialize(nullptr);
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
