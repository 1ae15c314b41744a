// Saves what an X window shows as a picture: app_window_grab WINDOW_ID OUT.png
// [WIDTHxHEIGHT+X+Y] (the window of another program, for pictures of the
// app at work). With a region, that part of the screen relative to the
// window's corner is taken, so that a list dropped down over its edge shows.
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool ok = false;
    const WId window = arguments.size() >= 3 ? arguments[1].toULongLong(&ok, 0) : 0;
    const QRegularExpressionMatch region =
        QRegularExpression("^(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)$").match(arguments.value(3));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!ok || !screen || arguments.size() > 4 || (arguments.size() == 4 && !region.hasMatch())) {
        std::fprintf(stderr, "usage: %s WINDOW_ID OUT.png [WIDTHxHEIGHT+X+Y] (on an X display)\n", argv[0]);
        return 2;
    }
    const auto at = [&region](int n) { return region.captured(n).toInt(); };
    const QPixmap picture =
        region.hasMatch() ? screen->grabWindow(window, at(3), at(4), at(1), at(2)) : screen->grabWindow(window);
    if (picture.isNull() || !picture.save(arguments[2])) {
        std::fprintf(stderr, "%s: cannot grab window %s into %s\n", argv[0], argv[1], argv[2]);
        return 1;
    }
    return 0;
}
