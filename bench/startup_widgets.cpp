// The second floor for start-up: the settings window's widgets laid out as the program lays them
// out (the two-column list, the form, the five buttons with the rocket, the program's icon), with
// no config.json and no logic, ending once shown. What the program costs beyond it is its own.
#include "platform/app_identity.h"
#include "shown_signal.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    hotkeys::set_application_identity();
    QWidget root;
    root.setWindowTitle(QStringLiteral("Hotkey Settings Manager"));
    auto* outer = new QVBoxLayout(&root);

    QStandardItemModel columns(0, 2);
    columns.setHorizontalHeaderLabels({QStringLiteral("Mode Name"), QStringLiteral("Hotkey")});
    auto* tree = new QTreeView(&root);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setModel(&columns);
    outer->addWidget(tree);

    auto* form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("Name:"), &root), 0, 0);
    form->addWidget(new QLineEdit(&root), 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Hotkey:"), &root), 1, 0);
    form->addWidget(new QLineEdit(&root), 1, 1);
    form->addWidget(new QLabel(QStringLiteral("Prompt:"), &root), 2, 0, Qt::AlignTop);
    auto* prompt = new QPlainTextEdit(&root);
    prompt->setFixedHeight(prompt->fontMetrics().lineSpacing() * 5 + 12);
    form->addWidget(prompt, 2, 1);
    form->setColumnStretch(1, 1);
    outer->addLayout(form);

    auto* actions = new QHBoxLayout;
    for (const char* text : {"Add New", "Update Selected", "Delete Selected"})
        actions->addWidget(new QPushButton(QString::fromLatin1(text), &root));
    actions->addStretch(1);
    actions->addWidget(new QPushButton(QStringLiteral("Save to JSON"), &root));
    outer->addLayout(actions);
    outer->addStretch(1);
    outer->addWidget(
        new QPushButton(QString::fromUtf8("\xF0\x9F\x9A\x80 Save && Launch Hotkey Service"), &root),
        0, Qt::AlignHCenter);

    bench::ShownSignal shown(&root);
    root.show();
    return app.exec();
}
