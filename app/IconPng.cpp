// Writes the program's icon as a PNG for the desktop's menu, at build time:
//   orrindale_icon <size> <file.png>
#include <cstdio>
#include <cstdlib>

#include <QString>

#include "AppIcon.h"

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <size> <file.png>\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size <= 0 || size > 1024 || !PaintAppIcon(size).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
