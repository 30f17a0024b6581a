#include "menucheckbox.h"

#include <QKeyEvent>
#include <QMenu>
#include <QWidgetAction>

MenuCheckBox::MenuCheckBox(const QString &text, QMenu *menu)
    : QCheckBox(text, menu)
{
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(this);
    menu->addAction(action);
    // The menu gives the focus to an entry's widget only when the arrows move
    // onto it from another entry, not when its submenu opens on it.
    connect(menu, &QMenu::hovered, this, [this, action](QAction *current) {
        if (current == action)
            setFocus(Qt::TabFocusReason);
    });
}

// The menu would take Return and Enter as a choice of the entry itself, and
// close without switching the box.
void MenuCheckBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}
