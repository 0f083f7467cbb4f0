#pragma once
// The sound and subtitle tracks of the open file in the panel's context
// menu: "Subtitles" (Off, then each track) and "Audio", checkable, disabled
// where the file has none. The menus are the window's (menuSubtitles,
// menuAudio); this fills them for each file and chooses what is picked.
#include "MediaInterfaces.h"

#include <QObject>

#include <cstdint>

class QMenu;
class TMainForm;

class TTrackMenus : public QObject {
public:
    // Makes the window's two menus and puts them in the panel's context menu.
    explicit TTrackMenus(TMainForm& AForm);

    // Both menus again, for the file now open (or for none).
    void Rebuild();

private:
    void FillTrackMenu(QMenu* AMenu, TrackKind AKind);
    void ChooseTrack(TrackKind AKind, std::int32_t AIndex, const QString& ALabel);

    TMainForm& FForm;
};
