#include "gui/line_break_keys.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

namespace hotkeys {

LineBreakKeys::LineBreakKeys(QPlainTextEdit* edit) : QObject(edit), edit_(edit) {
    edit_->installEventFilter(this);
}

bool LineBreakKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress && !edit_->isReadOnly()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool line_break = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad's Enter carries a modifier of its own; only Shift is looked at.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (line_break && modifiers == Qt::ShiftModifier) {
            // As Return does: the selection, if any, gives way to the break.
            QTextCursor cursor = edit_->textCursor();
            cursor.insertText(QStringLiteral("\n"));
            edit_->setTextCursor(cursor);
            edit_->ensureCursorVisible();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace hotkeys
