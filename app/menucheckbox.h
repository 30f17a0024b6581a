#ifndef MENUCHECKBOX_H
#define MENUCHECKBOX_H

#include <QCheckBox>

class QMenu;

// A check box that is an entry of a menu (in a QWidgetAction), reached from
// the keyboard as the menu's other entries are: the arrows make it the
// current entry and give it the focus, and Space, Return and Enter switch it,
// as a click does, and leave the menu open for the next.
class MenuCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    MenuCheckBox(const QString &text, QMenu *menu);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif // MENUCHECKBOX_H
