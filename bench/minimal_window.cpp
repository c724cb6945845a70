// The floor for start-up time and memory: the least a Qt Widgets program of the configurator's
// size does before its window is shown.

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.setFixedSize(556, 497);
    QLabel label(QStringLiteral("minimal window"), &window);
    window.show();
    return app.exec();
}
