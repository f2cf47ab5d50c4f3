#include "gui/hotkey_recorder.h"

#include "settings/hotkey_text.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QIcon>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>

namespace hotkeys {
namespace {

const QString record_name = QStringLiteral("Record Keys");

constexpr Qt::KeyboardModifiers recorded_modifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

// A keyboard: an outline with two rows of keys and a space bar, in the entry's text colour.
// Drawn rather than taken from an icon theme, which Windows lacks and whose lookup start-up
// would pay for; drawn when first shown, at the size shown.
class KeyboardIcon : public QIconEngine {
public:
    explicit KeyboardIcon(const QColor& colour) : colour_(colour) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QColor colour = mode == QIcon::Disabled
                                  ? QColor(colour_.red(), colour_.green(), colour_.blue(), 110)
                                  : colour_;
        const qreal unit = std::min(rect.width(), rect.height()) / 16.0;
        const QPointF origin = QRectF(rect).center() - QPointF(8 * unit, 8 * unit);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(origin);
        painter->setPen(QPen(colour, unit));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(0.5 * unit, 3.5 * unit, 15 * unit, 9 * unit), unit, unit);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 6; ++column)
                painter->drawRect(
                    QRectF((2 + column * 2) * unit, (5 + row * 2) * unit, unit, unit));
        }
        painter->drawRect(QRectF(4 * unit, 9.5 * unit, 8 * unit, unit));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    QIconEngine* clone() const override { return new KeyboardIcon(colour_); }

private:
    QColor colour_;
};

} // namespace

HotkeyRecorder::HotkeyRecorder(QLineEdit* entry) : QObject(entry), entry_(entry) {
    setObjectName(QStringLiteral("hotkey_recorder"));
    record_action_ =
        entry_->addAction(QIcon(new KeyboardIcon(entry_->palette().color(QPalette::Text))),
                          QLineEdit::TrailingPosition);
    record_action_->setObjectName(QStringLiteral("record_action"));
    record_action_->setText(record_name);
    record_action_->setToolTip(record_name);
    for (QObject* shown : record_action_->associatedObjects()) {
        if (auto* button = qobject_cast<QToolButton*>(shown)) {
            button_ = button;
            button_->setObjectName(QStringLiteral("record_button"));
            button_->setAccessibleName(record_name);
            button_->setToolTip(record_name);
            // The entry's button is left out of the tab chain already; so it stays.
            button_->setFocusPolicy(Qt::NoFocus);
        }
    }
    connect(record_action_, &QAction::triggered, this, &HotkeyRecorder::start);
    entry_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(entry_, &QWidget::customContextMenuRequested, this, &HotkeyRecorder::show_menu);
    entry_->installEventFilter(this);
}

void HotkeyRecorder::set_spelling_source(std::function<HotkeySpelling()> source) {
    spelling_source_ = std::move(source);
}

QString HotkeyRecorder::waiting_text() {
    return QStringLiteral("Press the keys\u2026 (Esc cancels)");
}

void HotkeyRecorder::show_menu(const QPoint& position) {
    // The entry's own menu (undo, cut, copy, paste...) with the recording after it.
    QMenu* menu = entry_->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("hotkey_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* record = menu->addAction(QStringLiteral("Record Keys\u2026"));
    record->setObjectName(QStringLiteral("record_keys_action"));
    connect(record, &QAction::triggered, this, &HotkeyRecorder::start);
    menu->popup(entry_->mapToGlobal(position));
}

void HotkeyRecorder::start() {
    if (recording_)
        return;
    spelling_ = spelling_source_ ? spelling_source_() : HotkeySpelling();
    entry_->setFocus(Qt::OtherFocusReason);
    saved_text_ = entry_->text();
    entry_->clear();
    // Taken after the entry was emptied, so that what others say of the empty entry comes back.
    saved_placeholder_ = entry_->placeholderText();
    saved_description_ = entry_->accessibleDescription();
    held_ = Qt::NoModifier;
    recording_ = true;
    show_held();
    entry_->setAccessibleDescription(waiting_text());
    // Clicks elsewhere in the program end the recording.
    qApp->installEventFilter(this);
}

void HotkeyRecorder::stop() {
    recording_ = false;
    qApp->removeEventFilter(this);
    entry_->setPlaceholderText(saved_placeholder_);
    entry_->setAccessibleDescription(saved_description_);
}

void HotkeyRecorder::cancel() {
    if (!recording_)
        return;
    stop();
    entry_->setText(saved_text_);
    emit cancelled();
}

void HotkeyRecorder::show_held() {
    const std::string held = spelling_.write_held(held_);
    entry_->setPlaceholderText(held.empty() ? waiting_text()
                                            : QString::fromStdString(held) +
                                                  QStringLiteral("\u2026 (Esc cancels)"));
}

bool HotkeyRecorder::key_pressed(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & recorded_modifiers;
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        cancel();
        return true;
    }
    if (HotkeyText::is_modifier_key(key)) {
        // The flag of the modifier itself comes with its press on some platforms only.
        held_ = modifiers | HotkeyText::modifier_of_key(key);
        show_held();
        return true;
    }
    const std::string hotkey = spelling_.write(key, modifiers, event->text().toStdU16String());
    // A key without a name (a dead key) leaves the recording waiting for another.
    if (hotkey.empty())
        return true;
    stop();
    entry_->setText(QString::fromStdString(hotkey));
    return true;
}

bool HotkeyRecorder::key_released(QKeyEvent* event) {
    if (HotkeyText::is_modifier_key(event->key())) {
        held_ =
            (event->modifiers() & recorded_modifiers) & ~HotkeyText::modifier_of_key(event->key());
        show_held();
    }
    return true;
}

bool HotkeyRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!recording_) {
        // Shift+F10 opens the entry's menu as the menu key does, which Qt leaves to widgets.
        if (watched == entry_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
                show_menu(entry_->inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
                return true;
            }
        }
        return false;
    }
    if (watched == entry_) {
        switch (event->type()) {
        // Every key is the recording's: no shortcut, no Tab to the next field.
        case QEvent::ShortcutOverride:
            event->accept();
            return true;
        case QEvent::KeyPress:
            return key_pressed(static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease:
            return key_released(static_cast<QKeyEvent*>(event));
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
            return true;
        case QEvent::FocusOut:
            cancel();
            return false;
        default:
            return false;
        }
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr)
            return false;
        // The entry's own record button starts nothing new; a click into the entry's text
        // would place the cursor or paste a selection: both wait.
        if (widget == button_)
            return false;
        if (widget == entry_)
            return true;
        if (event->type() == QEvent::MouseButtonPress)
            cancel();
        return false;
    }
    default:
        return false;
    }
}

} // namespace hotkeys
