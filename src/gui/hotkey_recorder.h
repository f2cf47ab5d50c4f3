#pragma once

#include "settings/hotkey_spelling.h"

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QKeyEvent;
class QLineEdit;
class QPoint;
class QToolButton;

namespace hotkeys {

// Fills a hotkey entry by recording the keys pressed. It puts a record button inside the entry,
// at its trailing end and out of the tab chain, and "Record Keys…" into the entry's context menu.
// While it records, the entry is empty with a placeholder that shows the modifiers held, takes
// every key, and the first key that is not a modifier ends the recording with the hotkey as
// the spelling writes it. Esc alone, a click elsewhere and the entry losing focus (the window
// too) cancel it and put the text back.
class HotkeyRecorder : public QObject {
    Q_OBJECT

public:
    explicit HotkeyRecorder(QLineEdit* entry);

    // Where a recording takes its spelling from when it starts; the example's without one.
    void set_spelling_source(std::function<HotkeySpelling()> source);

    bool is_recording() const { return recording_; }
    QToolButton* button() const { return button_; }

    // What the entry shows and says while it waits for keys.
    static QString waiting_text();

public slots:
    void start();
    void cancel();

signals:
    // After the entry got its text back.
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_menu(const QPoint& position);
    void show_held();
    // Leaves the recording state, the entry as it was before it, but for its text.
    void stop();
    bool key_pressed(QKeyEvent* event);
    bool key_released(QKeyEvent* event);

    QLineEdit* entry_;
    QAction* record_action_;
    QToolButton* button_ = nullptr;
    std::function<HotkeySpelling()> spelling_source_;
    HotkeySpelling spelling_;
    bool recording_ = false;
    Qt::KeyboardModifiers held_;
    QString saved_text_;
    QString saved_placeholder_;
    QString saved_description_;
};

} // namespace hotkeys
