#pragma once
// What a window test on the real media layer does once, before its first
// window: COM, the program's log where TOVARO_DEBUG asks for it (as in the
// program), and the media classes. False where the generated test media is
// missing.
#include "Com.h"
#include "Log.h"
#include "MediaClasses.h"
#include "UiTestSupport.h"

#include <QFileInfo>

#include <cstdlib>

inline bool StartMediaWindowTests()
{
    if (FAILED(CoInitialize(nullptr)))
        return false;
    EnableLog(ParseLogRequest(std::getenv("TOVARO_DEBUG")).log);
    RegisterMediaClasses();
    return QFileInfo::exists(TestMedia(QStringLiteral("v25.mp4")));
}
