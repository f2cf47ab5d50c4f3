#pragma once

#include <QObject>

class QPlainTextEdit;

namespace hotkeys {

// Makes Shift+Return in a text box a line break like Return. The box's own handling would insert
// a Unicode line separator (U+2028), which looks the same but reaches the file as "\u2028".
class LineBreakKeys : public QObject {
    Q_OBJECT

public:
    // Watches `edit`'s key presses; lives as long as `edit`.
    explicit LineBreakKeys(QPlainTextEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* edit_;
};

} // namespace hotkeys
