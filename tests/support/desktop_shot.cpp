// Saves what the X screen shows, window manager's frames and all, to a PNG,
// so that a window can be looked at on the desktop it was placed on. Not a
// test. Run on the display to take:
//   desktop_shot OUT.png
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: desktop_shot OUT.png\n");
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "desktop_shot: the screen could not be saved to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
