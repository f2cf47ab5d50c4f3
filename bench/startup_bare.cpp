// The floor for start-up: a bare Qt window with one button, ending once it has been shown.
#include "shown_signal.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget root;
    root.setWindowTitle(QStringLiteral("Bare window"));
    auto* layout = new QVBoxLayout(&root);
    layout->addWidget(new QPushButton(QStringLiteral("Button"), &root));
    bench::ShownSignal shown(&root);
    root.show();
    return app.exec();
}
