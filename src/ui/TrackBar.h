#pragma once
// A horizontal track bar with the classic change notification: a change the
// program makes raises `change` only when the stored position really moves,
// while every scroll notification a user action produces raises it, moved
// or not. The window's progress slider seeks on each of those, which is why
// the distinction matters. Once focused it keeps the keys that move it along
// its axis (Left, Right, Page Up, Page Down, Home, End) against the window's
// shortcuts; every other key is the window's.
#include <QList>
#include <QSlider>

#include <functional>

class TLoopBand;

class TTrackBar : public QSlider {
    Q_OBJECT

public:
    explicit TTrackBar(QWidget* parent = nullptr);

    int position() const { return value(); }
    // From the program: clamped into the range; `change` only on a real move.
    void setPosition(int position);
    // A maximum below the minimum is ignored; a position beyond the new
    // range is pulled in and raises `change`.
    void setMax(int maximum);
    // The position a point of the groove stands for (x in the bar's own
    // coordinates), as a click there with the thumb's centre would set it.
    int positionAt(int x) const;
    // Where given, the text of the tooltip over each point: what the
    // position there means (empty: no tooltip).
    std::function<QString(int position)> hoverText;
    // Where chapters start, in the bar's units (fractions allowed: one unit
    // may span many frames), each drawn as a mark across the groove; one
    // at or before the minimum is not drawn, the start is there. Empty: none.
    void SetChapterMarks(const QList<double>& APositions);
    const QList<double>& ChapterMarks() const { return FChapterMarks; }
    // Where a position's mark is drawn (x in the bar's own coordinates).
    int MarkX(double APosition) const;

    // The A-B loop's marks, in the bar's own units, drawn over the groove
    // (LoopMarks.h); AEnd -1 marks A alone. Apart from any other marks.
    void SetLoop(int AStart, int AEnd);
    void ClearLoop();
    int LoopStart() const { return FLoopStart; }
    int LoopEnd() const { return FLoopEnd; }
    // Where a position lies along the groove, in the bar's own coordinates:
    // where the thumb's centre stands at it.
    int pointOf(int position) const;

signals:
    void change();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void countAction(int action);

    // Depth of user input being processed; while positive, position changes
    // are reported per scroll notification instead of per value change.
    int FUserInput = 0;
    int FNotifications = 0;
    bool FMouseAction = false; // a press began an action that its release ends
    bool FKeyAction = false;   // a key began an action that its release ends
    QList<double> FChapterMarks;
    int FLoopStart = -1;
    int FLoopEnd = -1;
    TLoopBand* FLoopBand = nullptr;
};
