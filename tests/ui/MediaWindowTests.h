#pragma once
// What a window test on the real media layer does once, before its first
// window: COM, the program's log where TOVARO_DEBUG asks for it (as in the
// program), and the media classes. False where the generated test media is
// missing. And what those tests read of the window: where the player
// stands, and the picture shown in the panel.
#include "Com.h"
#include "Log.h"
#include "MediaClasses.h"
#include "Panel.h"
#include "UiTestSupport.h"
#include "VantuPlayer.h"
#include "VideoWidget.h"

#include <QFileInfo>

#include <cstdint>
#include <cstdlib>

inline bool StartMediaWindowTests()
{
    if (FAILED(CoInitialize(nullptr)))
        return false;
    EnableLog(ParseLogRequest(std::getenv("TOVARO_DEBUG")).log);
    RegisterMediaClasses();
    return QFileInfo::exists(TestMedia(QStringLiteral("v25.mp4")));
}

// Where the player stands, in its units; -1 where it cannot say.
inline std::int64_t PositionOf(TVantuPlayer& player)
{
    std::int64_t pos = -1;
    player.GetPosition(pos);
    return pos;
}

// The picture the media layer shows in the panel; null without one.
inline media::VideoWidget* VideoOf(TPanel* panel)
{
    for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            return dynamic_cast<media::VideoWidget*>(child);
    return nullptr;
}
