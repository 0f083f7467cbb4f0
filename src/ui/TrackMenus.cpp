/*
 * Builds three track submenus on the main form and refills them from the player's track lists. A
 * rebuild empties each menu and adds one checkable action per track, whose click leads to the
 * selection. The selection asks the player, reports the outcome as a message and queues another
 * rebuild, so the checks are read back from the player instead of being kept here.
 */
#include "TrackMenus.h"

#include "FormMain.h"
#include "LogQt.h"
#include "Panel.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTimer>

TTrackMenus::TTrackMenus(TMainForm& AForm)
    : QObject(&AForm), FForm(AForm)
{
    AForm.menuSubtitles = new QMenu(QStringLiteral("Subtitles"), &AForm);
    AForm.menuSubtitles->setObjectName(QStringLiteral("menuSubtitles"));
    AForm.menuAudio = new QMenu(QStringLiteral("Audio"), &AForm);
    AForm.menuAudio->setObjectName(QStringLiteral("menuAudio"));
    AForm.panelVideo->addAction(AForm.menuSubtitles->menuAction());
    AForm.panelVideo->addAction(AForm.menuAudio->menuAction());
    AForm.menuVideo = new QMenu(QStringLiteral("Video"), &AForm);
    AForm.menuVideo->setObjectName(QStringLiteral("menuVideo"));
    AForm.panelVideo->addAction(AForm.menuVideo->menuAction());
    // Comes last because filling dereferences all three menu pointers set above.
    Rebuild();
}

void TTrackMenus::Rebuild()
{
    FillTrackMenu(FForm.menuSubtitles, TrackKind::Text);
    FillTrackMenu(FForm.menuAudio, TrackKind::Audio);
    FillTrackMenu(FForm.menuVideo, TrackKind::Video);
}

void TTrackMenus::FillTrackMenu(QMenu* AMenu, TrackKind AKind)
{
    TVantuPlayer& player = FForm.VantuPlayer1;
    AMenu->clear();
    const std::int32_t count = player.TrackCount(AKind);
    const std::int32_t current = player.CurrentTrack(AKind);
    // The group is exclusive, so a click moves the check at once, before the player has answered;
    // the rebuild after the choice puts it right if the player refuses.
    auto* group = new QActionGroup(AMenu);
    auto add = [&](std::int32_t index, const QString& label) {
        QAction* action = AMenu->addAction(label);
        action->setCheckable(true);
        // With two subtitle tracks and current 1, the entries carry -1, 0 and 1, and the last is
        // checked.
        action->setChecked(index == current);
        group->addAction(action);
        // Index and label are captured by value, since the click comes long after this call has
        // returned.
        connect(action, &QAction::triggered, this,
                [this, AKind, index, label] { FForm.Guarded([&] { ChooseTrack(AKind, index, label); }); });
    };
    // Only subtitles can be switched off, by choosing index -1; without tracks the menu stays
    // empty.
    if (AKind == TrackKind::Text && count > 0)
        add(-1, QStringLiteral("Off"));
    for (std::int32_t i = 0; i < count; ++i)
        add(i, QString::fromStdString(player.TrackLabel(AKind, i)));
    AMenu->menuAction()->setEnabled(count > 0);
}

void TTrackMenus::ChooseTrack(TrackKind AKind, std::int32_t AIndex, const QString& ALabel)
{
    const TResult r = FForm.VantuPlayer1.SelectTrack(AKind, AIndex);
    qCDebug(lcUi).noquote() << (AKind == TrackKind::Audio   ? "sound track"
                                : AKind == TrackKind::Video ? "video stream"
                                                            : "subtitles")
                            << ALabel << "result" << Qt::hex << r;
    const QString what = AKind == TrackKind::Audio   ? QStringLiteral("Audio")
                         : AKind == TrackKind::Video ? QStringLiteral("Video")
                                                     : QStringLiteral("Subtitles");
    if (SUCCEEDED(r)) {
        FForm.ShowMessage(what + QStringLiteral(": ") + ALabel);
    } else {
        // A refusal without a reason reads, for sound, "Audio unchanged: the track cannot be
        // chosen."
        FForm.ShowMessage(what + QStringLiteral(" unchanged: ") +
                          (r.Reason.empty() ? QStringLiteral("the track cannot be chosen.")
                                            : QString::fromStdString(r.Reason)));
    }
    // The checks follow what plays, whichever way the choice went; later,
    // since the action that called is one of those the rebuild replaces.
    QTimer::singleShot(0, this, [this] { Rebuild(); });
}
