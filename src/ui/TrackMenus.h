#pragma once
// The sound, subtitle and video tracks of the open file in the panel's
// context menu: "Subtitles" (Off, then each track), "Audio" and "Video",
// checkable, disabled where the file has none. The menus are the window's
// (menuSubtitles, menuAudio, menuVideo); this fills them for each file and
// chooses what is picked.
#include "MediaInterfaces.h"

#include <QObject>

#include <cstdint>

class QMenu;
class TMainForm;

class TTrackMenus : public QObject {
public:
    // Makes the window's three menus and puts them in the panel's context menu.
    explicit TTrackMenus(TMainForm& AForm);

    // The menus again, for the file now open (or for none).
    void Rebuild();

private:
    void FillTrackMenu(QMenu* AMenu, TrackKind AKind);
    void ChooseTrack(TrackKind AKind, std::int32_t AIndex, const QString& ALabel);

    TMainForm& FForm;
};
