// The baseline: a minimal Qt Widgets window with a clock label that a one-second timer rewrites.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label;
    label.setWindowTitle(QStringLiteral("baseline"));
    label.resize(524, 237);
    auto tick = [&label] { label.setText(QDateTime::currentDateTime().toString()); };
    tick();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &label, tick);
    timer.start(1000);
    if (app.arguments().contains(QStringLiteral("--minimized")))
        label.showMinimized();
    else
        label.show();
    return QApplication::exec();
}
