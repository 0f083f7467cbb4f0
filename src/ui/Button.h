#pragma once
// A push button whose caption may wrap onto several lines.
#include <QPushButton>

class TButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)

public:
    explicit TButton(QWidget* parent = nullptr);

    bool wordWrap() const { return FWordWrap; }
    void setWordWrap(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FWordWrap = false;
};
