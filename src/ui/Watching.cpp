#include "Watching.h"

#include "FormMain.h"
#include "FullScreenBar.h"
#include "Panel.h"
#include "TrackBar.h"
#include "WindowKeys.h"
#include "WindowQt.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <string>

namespace {

// One notch of a wheel, in the eighths of a degree Qt counts.
constexpr int kNotch = 120;
// Between the progress slider and the time beside it.
constexpr int kLabelGap = 6;

QString PlayPauseText(TMainForm& AForm)
{
    return AForm.FileOpen() && AForm.VantuPlayer1.Playing() ? QStringLiteral("Pause") : QStringLiteral("Play");
}

} // namespace

TWatching::TWatching(TMainForm& AForm)
    : FForm(AForm), FPanel(AForm.panelVideo)
{
    auto* label = new QLabel(&AForm);
    label->setObjectName(QStringLiteral("labelTime"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The widest time of a file under ten hours fits; a longer one is
    // narrowed to fit when it comes.
    label->resize(label->fontMetrics().horizontalAdvance(QStringLiteral("8:88:88.888 / 8:88:88.888")) + 4,
                  AForm.trackBarProgress->height());
    label->setAttribute(Qt::WA_NoMousePropagation);
    label->show();
    FLabel = label;
    AForm.labelTime = label;
    Layout();

    // Not a child of the window: outside full screen it is a hidden
    // window of its own, and in full screen the picture's child.
    FBar = new TFullScreenBar;
    connect(FBar->buttonPlayPause, &QPushButton::clicked, this,
            [this] { FForm.Guarded([this] { KeyPlayPause(FForm); }); });
    connect(FBar->trackBarSeek, &TTrackBar::change, this, [this] { FForm.Guarded([this] { BarSeek(); }); });
    connect(FBar, &TFullScreenBar::shown, this, [this] { Refresh(); });

    timerTime = new QTimer(this);
    timerTime->setObjectName(QStringLiteral("timerTime"));
    timerTime->setInterval(kTimeTickMs);
    connect(timerTime, &QTimer::timeout, this, [this] { FForm.Guarded([this] { Refresh(); }, false); });

    // First in the picture's context menu, before what it held already.
    actionMenuOpen = new QAction(QStringLiteral("Open\u2026"), this);
    actionMenuOpen->setObjectName(QStringLiteral("actionMenuOpen"));
    connect(actionMenuOpen, &QAction::triggered, this, [this] { FForm.Guarded([this] { KeyOpen(FForm); }); });
    actionMenuPlayPause = new QAction(QStringLiteral("Play"), this);
    actionMenuPlayPause->setObjectName(QStringLiteral("actionMenuPlayPause"));
    connect(actionMenuPlayPause, &QAction::triggered, this,
            [this] { FForm.Guarded([this] { KeyPlayPause(FForm); }); });
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    const QList<QAction*> held = AForm.panelVideo->actions();
    AForm.panelVideo->insertActions(held.isEmpty() ? nullptr : held.front(),
                                    {actionMenuOpen, actionMenuPlayPause, separator});

    connect(&AForm, &TMainForm::playbackChanged, this, [this] { Follow(); });
    connect(&AForm, &TMainForm::moved, this, [this] { Refresh(); });
    // The wheel over the picture: inside the window it comes on from the
    // picture to the panel; full screen, the picture hands it over.
    AForm.panelVideo->installEventFilter(this);
    Follow();
}

TWatching::~TWatching()
{
    // Gone before the window's controls: nothing of theirs is reached from
    // here while they are taken down.
    if (FPanel)
        FPanel->removeEventFilter(this);
    // The picture hands the bar back on leaving full screen; a bar still
    // over it goes with this, and the picture's pointer to it clears.
    delete FBar;
}

void TWatching::Layout()
{
    if (!FLabel)
        return;
    TTrackBar* slider = FForm.trackBarProgress;
    const QRect place = slider->geometry();
    const int width = FLabel->width();
    FLabel->setGeometry(place.right() + 1 - width, place.top(), width, place.height());
    slider->setGeometry(place.adjusted(0, 0, -(width + kLabelGap), 0));
}

void TWatching::Opened()
{
    FForm.VantuPlayer1.SetFullScreenBar(HandleOf(FBar));
    Follow();
}

QString TWatching::TimeText()
{
    TVantuPlayer& player = FForm.VantuPlayer1;
    std::int64_t pos = 0;
    std::string played;
    std::string length;
    if (!FForm.FileOpen() || FAILED(player.GetPosition(pos)) || FAILED(player.DescribeTime(pos, played)) ||
        FAILED(player.DescribeTime(player.Duration(), length)))
        return {};
    return QString::fromStdString(played) + QStringLiteral(" / ") + QString::fromStdString(length);
}

void TWatching::Follow()
{
    const bool playing = FForm.FileOpen() && FForm.VantuPlayer1.Playing();
    // Read again only while it changes by itself: a paused window is not
    // woken by it.
    if (playing && !timerTime->isActive())
        timerTime->start();
    else if (!playing)
        timerTime->stop();
    const QString playPause = PlayPauseText(FForm);
    actionMenuPlayPause->setText(playPause);
    actionMenuPlayPause->setEnabled(FForm.FileOpen());
    FBar->buttonPlayPause->setText(playPause);
    {
        FBarQuiet = true;
        FBar->trackBarSeek->setMax(FForm.trackBarProgress->maximum());
        FBarQuiet = false;
    }
    Refresh();
}

void TWatching::Refresh()
{
    const QString text = TimeText();
    if (FLabel && FLabel->text() != text) {
        FLabel->setText(text);
        // A file of ten hours or more: the text is narrowed, not cut off.
        QFont font = FLabel->font();
        font.setStretch(QFont::AnyStretch);
        const int needed = QFontMetrics(font).horizontalAdvance(text);
        const int room = FLabel->width() - 4;
        const int stretch = needed > room ? std::max(50, 100 * room / needed) : int(QFont::AnyStretch);
        if (FLabel->font().stretch() != stretch) {
            font.setStretch(stretch);
            FLabel->setFont(font);
        }
    }
    if (!FBar->isVisible())
        return;
    FBar->labelTime->setText(text);
    std::int64_t pos = 0;
    if (FForm.FileOpen() && SUCCEEDED(FForm.VantuPlayer1.GetPosition(pos)) && !FBar->trackBarSeek->isSliderDown()) {
        FBarQuiet = true;
        FBar->trackBarSeek->setPosition(static_cast<std::int32_t>(pos / TMainForm::kProgressUnitsPerStep));
        FBarQuiet = false;
    }
}

void TWatching::BarSeek()
{
    if (FBarQuiet)
        return;
    // As the window's progress slider seeks: the step's first unit.
    FForm.SeekToFrame(std::int64_t{FBar->trackBarSeek->position()} * TMainForm::kProgressUnitsPerStep);
}

bool TWatching::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FPanel && event->type() == QEvent::Wheel) {
        Wheel(*static_cast<QWheelEvent*>(event));
        return true;
    }
    return false;
}

void TWatching::Wheel(QWheelEvent& AEvent)
{
    AEvent.accept();
    // Forward up, as the page scrolls on: up is on through the file.
    FWheelRest += AEvent.angleDelta().y();
    const int notches = FWheelRest / kNotch;
    FWheelRest -= notches * kNotch;
    if (notches == 0)
        return;
    FForm.Guarded([this, notches] { KeySeek(FForm, notches * kWheelNotchMs); });
}
