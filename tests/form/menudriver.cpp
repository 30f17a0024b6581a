/*
 * Helpers that drive a plot's context menu and the keyboard the way an operator would.
 * openPlotMenu, menuEntry, triggerEntry and closeMenu are called in that order, and choose chains
 * them. closeMenu also flushes deferred deletions, so a closed menu is gone before the next step.
 * typeKey sends each key to the open popup, or else to the active window.
 */
#include "menudriver.h"

#include <qcustomplot.h>

#include <QtTest>

#include <QApplication>
#include <QMenu>
#include <QWindow>

QMenu *openPlotMenu(QWidget &window, const QString &plotName, const QPoint &pos)
{
    auto *plot = window.findChild<QCustomPlot *>(plotName);
    if (!plot)
        return nullptr;
    // The window's existing direct child menus are recorded first, so only a menu that the
    // signal's handler parents directly to the window counts as the new one.
    const QList<QMenu *> before = window.findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    emit plot->customContextMenuRequested(pos);
    for (QMenu *menu : window.findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!before.contains(menu))
            return menu;
    }
    return nullptr;
}

QAction *menuEntry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void triggerEntry(const QMenu *menu, const QString &text)
{
    QVERIFY(menu);
    QAction *entry = menuEntry(menu, text);
    QVERIFY2(entry, qPrintable(text));
    entry->trigger();
}

void closeMenu(const QPointer<QMenu> &menu)
{
    if (menu)
        menu->close();
    // This also runs a deleteLater that is still pending, whether it came from a dialog's loop or
    // from the close.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void choose(QWidget &window, const QString &plotName, const QString &text)
{
    // The QPointer turns null if triggering the entry deleted the menu, and closeMenu then only
    // flushes deletions.
    QPointer<QMenu> menu = openPlotMenu(window, plotName);
    triggerEntry(menu, text);
    closeMenu(menu);
}

namespace {

QWindow *keyboardWindow()
{
    // An open popup menu takes the keys ahead of the active window.
    QWidget *target = QApplication::activePopupWidget();
    if (!target)
        target = QApplication::activeWindow();
    return target ? target->windowHandle() : nullptr;
}

} // namespace

// The release goes where the keys go once the press is handled: a menu it
// closed is gone.
void typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWindow *pressed = keyboardWindow();
    QVERIFY2(pressed, "no window takes the keys");
    QTest::keyPress(pressed, key, modifiers);
    if (QWindow *released = keyboardWindow())
        QTest::keyRelease(released, key, modifiers);
}
