// Writes the program's picture as PNG files for the icon theme, scaled up pixel by pixel:
//   icongen OUTDIR SIZE...   ->  OUTDIR/SIZE/kyd32.png
#include "app/kyd32.xpm"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: icongen OUTDIR SIZE...\n");
        return 2;
    }
    const QImage picture = QPixmap(kyd32_xpm).toImage();
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        const QString dir = QStringLiteral("%1/%2").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (size <= 0 || !QDir().mkpath(dir) ||
            !picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                 .save(dir + QStringLiteral("/kyd32.png"))) {
            std::fprintf(stderr, "icongen: cannot write the %s icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
