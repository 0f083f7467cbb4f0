#pragma once
// The open file's chapters in the window: "Chapters" in the panel's context
// menu (each title with its start, the one playing checked; choosing one
// goes there), their marks on the progress slider, the next and previous
// chapter keys, and the title of the one playing for the position text.
#include "VantuPlayer.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class QMenu;
class TMainForm;

class TChapterMenu : public QObject {
public:
    // Makes the menu and puts it in the panel's context menu.
    explicit TChapterMenu(TMainForm& AForm);

    // The menu and the marks again, for the file now open (or for none).
    void Rebuild();
    // The next chapter (AForward) or the previous one, as the keys go; a
    // file without chapters, or without one to go to, stays where it is and
    // says so.
    void Go(bool AForward);
    // The title of the chapter playing now ("Chapter N" where it has none);
    // empty without chapters or before the first.
    QString TitleNow() const;
    const std::vector<TChapter>& Chapters() const { return FChapters; }

private:
    void Jump(std::int32_t AIndex);
    QString TitleOf(std::int32_t AIndex) const;
    // The check on the chapter playing, as the menu opens.
    void CheckPlaying();

    TMainForm& FForm;
    QMenu* menuChapters = nullptr;
    std::vector<TChapter> FChapters;
};
