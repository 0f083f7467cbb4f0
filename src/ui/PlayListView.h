#pragma once
// The play list's window: a small tool window beside the main one, shown
// and hidden by F8 and the picture's context menu. Its rows are the list's
// files, the one playing marked, those that could not be opened marked with
// their reason on a second line; rows are dragged to reorder them. A
// double-click or Enter plays a row, Delete removes the selected rows; its
// context menu also has the next and previous file, clear, "Open folder…"
// and the repeat mode, which the choice under the rows shows as well.
#include <QWidget>

class QComboBox;
class QListView;
class QMenu;
class QPushButton;
class TMainForm;
class TPlayQueue;

class TPlayListView : public QWidget {
    Q_OBJECT

public:
    TPlayListView(TMainForm& AForm, TPlayQueue& AQueue);

    QListView* List() const { return FList; }
    QComboBox* RepeatChoice() const { return FRepeat; }
    // Made anew each time the menu opens, for the rows selected then.
    QMenu* ContextMenu() const { return FMenu; }
    // The selected rows are taken out of the list; the file playing goes on.
    void RemoveSelected();

signals:
    void shownChanged(bool AShown);

protected:
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void FillMenu();
    void FollowRepeat();

    TMainForm& FForm;
    TPlayQueue& FQueue;
    QListView* FList = nullptr;
    QComboBox* FRepeat = nullptr;
    QPushButton* FClear = nullptr;
    QMenu* FMenu = nullptr;
    bool FPlaced = false;
};
