/*
 * Keeps the chapter list of the open file and offers it as a menu, as marks on the progress slider
 * and as next/previous jumps. Rebuild takes a copy of the player's chapters, and the other methods
 * index that copy, so it has to run again whenever the file changes. Menu clicks and Go both end
 * in Jump, which seeks and reports the outcome.
 */
#include "ChapterMenu.h"

#include "FormMain.h"
#include "LogQt.h"
#include "Panel.h"
#include "TrackBar.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

TChapterMenu::TChapterMenu(TMainForm& AForm)
    : QObject(&AForm), FForm(AForm)
{
    menuChapters = new QMenu(QStringLiteral("Chapters"), &AForm);
    menuChapters->setObjectName(QStringLiteral("menuChapters"));
    AForm.panelVideo->addAction(menuChapters->menuAction());
    connect(menuChapters, &QMenu::aboutToShow, this, [this] { FForm.Guarded([this] { CheckPlaying(); }, false); });
    // Uses the form's player and progress slider, so both must exist before this object is
    // constructed.
    Rebuild();
}

// AIndex is not checked here, so callers pass only valid positions. Untitled chapters are numbered
// from one: index 0 gives "Chapter 1".
QString TChapterMenu::TitleOf(std::int32_t AIndex) const
{
    const std::string& title = FChapters[static_cast<std::size_t>(AIndex)].Title;
    return title.empty() ? QStringLiteral("Chapter %1").arg(AIndex + 1) : QString::fromStdString(title);
}

void TChapterMenu::Rebuild()
{
    TVantuPlayer& player = FForm.VantuPlayer1;
    // With no file open the list is empty, which also clears the menu, disables it and removes the
    // slider's marks.
    FChapters = FForm.FileOpen() ? player.Chapters() : std::vector<TChapter>{};
    menuChapters->clear();
    auto* group = new QActionGroup(menuChapters);
    QList<double> marks;
    for (std::size_t i = 0; i < FChapters.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        std::string start;
        player.DescribeTime(FChapters[i].Start, start);
        // After a tab the start stands at the menu's right edge.
        QAction* action = menuChapters->addAction(TitleOf(index) + QLatin1Char('\t') + QString::fromStdString(start));
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, index] { FForm.Guarded([&] { Jump(index); }); });
        // Divided as double, so a start between two slider steps keeps its fraction.
        marks.append(double(FChapters[i].Start) / TMainForm::kProgressUnitsPerStep);
    }
    menuChapters->menuAction()->setEnabled(!FChapters.empty());
    FForm.trackBarProgress->SetChapterMarks(marks);
    if (!FChapters.empty())
        qCDebug(lcUi) << FChapters.size() << "chapters";
}

// Runs each time the menu opens. Actions stand in chapter order, so an action's position is its
// chapter index; -1, for an unknown position, matches none and unchecks them all.
void TChapterMenu::CheckPlaying()
{
    std::int64_t pos = 0;
    const std::int32_t playing =
        SUCCEEDED(FForm.VantuPlayer1.GetPosition(pos)) ? TVantuPlayer::ChapterAt(FChapters, pos) : -1;
    const QList<QAction*> actions = menuChapters->actions();
    for (qsizetype i = 0; i < actions.size(); ++i)
        actions[i]->setChecked(i == playing);
}

QString TChapterMenu::TitleNow() const
{
    std::int64_t pos = 0;
    if (FChapters.empty() || FAILED(FForm.VantuPlayer1.GetPosition(pos)))
        return {};
    const std::int32_t playing = TVantuPlayer::ChapterAt(FChapters, pos);
    // A negative index means no chapter applies and must not reach TitleOf.
    return playing < 0 ? QString() : TitleOf(playing);
}

void TChapterMenu::Go(bool AForward)
{
    if (!FForm.FileOpen())
        return;
    if (FChapters.empty()) {
        FForm.ShowMessage(QStringLiteral("This file has no chapters."));
        return;
    }
    const std::int32_t to = FForm.VantuPlayer1.ChapterToGo(FChapters, AForward);
    if (to < 0) {
        FForm.ShowMessage(AForward ? QStringLiteral("No next chapter") : QStringLiteral("No previous chapter"));
        return;
    }
    Jump(to);
}

void TChapterMenu::Jump(std::int32_t AIndex)
{
    if (!FForm.FileOpen() || AIndex < 0 || static_cast<std::size_t>(AIndex) >= FChapters.size())
        return;
    qCDebug(lcUi) << "chapter" << AIndex + 1;
    FForm.UserActed();
    // The exact seek the slider makes: the chapter's first frame.
    FForm.SeekToFrame(FChapters[static_cast<std::size_t>(AIndex)].Start);
    // The seek's outcome is read from the player's last result, so no other player call should
    // come between the two.
    if (FAILED(FForm.VantuPlayer1.LastResult())) {
        FForm.ShowMessage(QStringLiteral("This file cannot be positioned."));
        return;
    }
    FForm.ShowMessage(QStringLiteral("Chapter %1/%2: %3").arg(AIndex + 1).arg(FChapters.size()).arg(TitleOf(AIndex)));
}
