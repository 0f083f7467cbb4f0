#pragma once
// Short texts drawn over a picture (the video, or the empty video panel): a
// dark box in the bottom-left corner that stays legible over anything.
#include <QRect>
#include <QString>

class QPainter;

void PaintOverlayText(QPainter& painter, const QRect& area, const QString& text);
