/*
 * Shows the play list in a tool window and turns clicks, keys and menu choices into calls on the
 * queue or its list. The view keeps no copy of the entries: the list is the model of FList, and
 * its listChanged signal brings the repeat choice, the scroll position and the Clear button up to
 * date. Calls that play a file or choose a folder are put off with a zero timer, so they run after
 * the click, key or menu event that asked for them. The event filter on FList sees its keys first.
 */
#include "PlayListView.h"

#include "FormMain.h"
#include "PlayQueue.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The order in the combo box and the menu alike. Items carry the mode as their data, so the order
// can change without touching the lookup.
constexpr TRepeat kRepeats[] = {TRepeat::Once, TRepeat::OneFile, TRepeat::List};

// The keys that move in the list, kept from the window's shortcuts while
// the list has the keyboard (Up and Down are the volume elsewhere).
bool ListKey(const QKeyEvent& AKey)
{
    // Shift and Control extend or move the selection, and the keypad flag only tells where the key
    // is; with Alt or Meta the key stays a shortcut.
    if (AKey.modifiers() & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::KeypadModifier))
        return false;
    switch (AKey.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

} // namespace

TPlayListView::TPlayListView(TMainForm& AForm, TPlayQueue& AQueue)
    : QWidget(&AForm, Qt::Tool), FForm(AForm), FQueue(AQueue)
{
    setObjectName(QStringLiteral("playListWindow"));
    setWindowTitle(QStringLiteral("Play list"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    FList = new QListView(this);
    FList->setObjectName(QStringLiteral("listPlayList"));
    FList->setModel(&AQueue.List());
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList->setDragDropMode(QAbstractItemView::InternalMove);
    FList->setDefaultDropAction(Qt::MoveAction);
    FList->setDropIndicatorShown(true);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setTextElideMode(Qt::ElideMiddle);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    FList->installEventFilter(this);
    layout->addWidget(FList);

    auto* row = new QHBoxLayout;
    FRepeat = new QComboBox(this);
    FRepeat->setObjectName(QStringLiteral("comboRepeat"));
    for (const TRepeat repeat : kRepeats)
        FRepeat->addItem(RepeatText(repeat), static_cast<int>(repeat));
    // Choosing a mode leaves the keyboard with the list, so its keys go on working.
    FRepeat->setFocusPolicy(Qt::NoFocus);
    row->addWidget(FRepeat, 1);
    FClear = new QPushButton(QStringLiteral("Clear"), this);
    FClear->setObjectName(QStringLiteral("buttonClearList"));
    FClear->setAutoDefault(false);
    FClear->setFocusPolicy(Qt::NoFocus);
    row->addWidget(FClear);
    layout->addLayout(row);

    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("menuPlayList"));

    connect(FList, &QListView::activated, this, [this](const QModelIndex& AIndex) {
        // Once the view has finished with the click: opening may show a box.
        const int at = AIndex.row();
        // The row number is passed on, as a QModelIndex should not be kept past the signal. With
        // this as context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, this, [this, at] { FQueue.PlayRow(at); });
    });
    connect(FList, &QWidget::customContextMenuRequested, this, [this](const QPoint& AAt) {
        FillMenu();
        FMenu->popup(FList->viewport()->mapToGlobal(AAt));
    });
    // activated comes only from a choice by the user, so FollowRepeat setting the index does not
    // lead back into SetRepeat.
    connect(FRepeat, &QComboBox::activated, this, [this](int AIndex) {
        FQueue.SetRepeat(static_cast<TRepeat>(FRepeat->itemData(AIndex).toInt()));
    });
    connect(FClear, &QPushButton::clicked, this, [this] { FQueue.List().Clear(); });
    connect(&AQueue.List(), &TPlayList::listChanged, this, [this] {
        FollowRepeat();
        const int current = FQueue.List().Current();
        if (current >= 0)
            FList->scrollTo(FQueue.List().index(current));
        FClear->setEnabled(FQueue.List().Count() > 0);
    });
    // No listChanged has arrived yet, so the first state is set by hand.
    FollowRepeat();
    FClear->setEnabled(AQueue.List().Count() > 0);
    resize(320, 360);
}

void TPlayListView::FollowRepeat()
{
    FRepeat->setCurrentIndex(FRepeat->findData(static_cast<int>(FQueue.Repeat())));
}

// The row numbers are copied out before anything is removed, because each removal changes the
// selection. listChanged goes out once for each row.
void TPlayListView::RemoveSelected()
{
    QList<int> rows;
    for (const QModelIndex& index : FList->selectionModel()->selectedRows())
        rows << index.row();
    // From the last: the rows above keep their numbers.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // Rows 1 and 3 go as 3, then 1; the other way round, the second call would take what had been
    // row 4.
    for (const int at : rows)
        FQueue.List().removeRow(at);
}

void TPlayListView::FillMenu()
{
    FMenu->clear();
    // Remove acts on the selection, but Play acts on the current index, the one row with the
    // keyboard mark, so the two are enabled by different tests.
    const bool selected = FList->selectionModel()->hasSelection();
    QAction* play = FMenu->addAction(QStringLiteral("Play"), this, [this] {
        const QModelIndex at = FList->currentIndex();
        if (at.isValid())
            QTimer::singleShot(0, this, [this, row = at.row()] { FQueue.PlayRow(row); });
    });
    play->setEnabled(FList->currentIndex().isValid());
    // The keys are the key table's, N and P: named here, not bound twice.
    QAction* next = FMenu->addAction(QStringLiteral("Next file\tN"), this,
                                     [this] { QTimer::singleShot(0, this, [this] { FQueue.PlayNext(); }); });
    next->setEnabled(FQueue.CanGoNext());
    QAction* previous = FMenu->addAction(QStringLiteral("Previous file\tP"), this,
                                         [this] { QTimer::singleShot(0, this, [this] { FQueue.PlayPrevious(); }); });
    previous->setEnabled(FQueue.CanGoPrevious());
    FMenu->addSeparator();
    QAction* remove = FMenu->addAction(QStringLiteral("Remove\tDel"), this, [this] { RemoveSelected(); });
    remove->setEnabled(selected);
    QAction* clear = FMenu->addAction(QStringLiteral("Clear"), this, [this] { FQueue.List().Clear(); });
    clear->setEnabled(FQueue.List().Count() > 0);
    FMenu->addAction(QStringLiteral("Open folder\u2026"), this,
                     [this] { QTimer::singleShot(0, this, [this] { FQueue.ChooseFolder(); }); });
    FMenu->addSeparator();
    auto* group = new QActionGroup(FMenu);
    for (const TRepeat repeat : kRepeats) {
        QAction* choice = FMenu->addAction(RepeatText(repeat), this, [this, repeat] { FQueue.SetRepeat(repeat); });
        choice->setCheckable(true);
        choice->setChecked(FQueue.Repeat() == repeat);
        group->addAction(choice);
    }
}

void TPlayListView::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    // Only the first showing places the window; later ones leave it where the user put it.
    if (!FPlaced) {
        FPlaced = true;
        // Beside the main window, where the screen has room; else over its
        // right edge.
        const QRect main = FForm.frameGeometry();
        QPoint at(main.right() + 8, main.top());
        if (const QScreen* screen = FForm.screen()) {
            const QRect room = screen->availableGeometry();
            // With a width of 320 and a screen ending at 1919, a main window ending at 1699 gives
            // 1707 + 320 = 2027, which is too far, so x becomes 1699 - 320 = 1379.
            if (at.x() + width() > room.right())
                at.setX(std::max(room.left(), main.right() - width()));
        }
        move(at);
    }
    emit shownChanged(true);
}

void TPlayListView::hideEvent(QHideEvent* AEvent)
{
    QWidget::hideEvent(AEvent);
    emit shownChanged(false);
}

bool TPlayListView::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Qt sends this event before it looks for a matching shortcut; accepting it makes the key
    // arrive as an ordinary KeyPress, handled below or by the list.
    if (AWatched == FList && AEvent->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if (ListKey(*key)) {
            key->accept();
            return true;
        }
    }
    if (AWatched == FList && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        // Only Delete without modifiers removes rows; with Shift or Control it goes on to the
        // list.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            RemoveSelected();
            return true;
        }
        // Returning true keeps the list from also emitting activated for this key, which would
        // play the row a second time.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && FList->currentIndex().isValid()) {
            QTimer::singleShot(0, this, [this, row = FList->currentIndex().row()] { FQueue.PlayRow(row); });
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
