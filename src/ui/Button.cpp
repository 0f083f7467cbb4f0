/*
 * Paints a push button's caption wrapped at words while the switch is on, and leaves the painting
 * to QPushButton while it is off.
 */
#include "Button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

TButton::TButton(QWidget* parent)
    : QPushButton(parent)
{
}

void TButton::setWordWrap(bool on)
{
    FWordWrap = on;
    update();
}

void TButton::paintEvent(QPaintEvent* event)
{
    if (!FWordWrap) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // The style now draws the button without its caption, which would otherwise appear twice, once
    // unwrapped.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    QRect textRect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // The caption is drawn by hand, so it must be shifted by hand to follow the pressed look.
    if (isDown() || isChecked())
        textRect.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    painter.drawItemText(textRect, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic,
                         palette(), isEnabled(), caption, QPalette::ButtonText);
}
