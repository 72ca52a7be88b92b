#pragma once
// A pick from an editable combo box's list: the user chose an entry with the mouse, the arrow
// keys or the wheel. Qt also reports "activated" when text typed into the box happens to equal
// an entry and the user presses Enter or leaves the box; those are typed texts, not picks.
#include <QObject>

class QComboBox;

class ListPicks : public QObject {
    Q_OBJECT
public:
    explicit ListPicks(QComboBox *combo);

signals:
    void picked(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_typedTextEnds = false; // set while Enter or leaving the box is being handled
};
