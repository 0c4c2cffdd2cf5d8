// The other program for the shared defaults tests:
//   set FOLDER SUITE KEY TEXT          stores KEY and synchronizes
//   expect FOLDER SUITE KEY TEXT       exits 0 when KEY reads TEXT
//   fill FOLDER SUITE PREFIX COUNT     stores PREFIX0 .. PREFIX<COUNT-1>, synchronizing each
#include "platform/defaults/SharedDefaults.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fputs("usage: set|expect|fill FOLDER SUITE KEY|PREFIX TEXT|COUNT\n", stderr);
        return 2;
    }
    const std::string command = argv[1];
    const auto defaults = kesh::SharedDefaults::open(QString::fromLocal8Bit(argv[3]),
                                                     QString::fromLocal8Bit(argv[2]));
    if (!defaults) {
        return 1;
    }
    const QString key = QString::fromLocal8Bit(argv[4]);
    const QString text = QString::fromLocal8Bit(argv[5]);
    if (command == "set") {
        defaults->setObject(text, key);
        return defaults->synchronize() ? 0 : 1;
    }
    if (command == "expect") {
        return defaults->objectForKey(key).toString() == text ? 0 : 1;
    }
    if (command == "fill") {
        for (int i = 0; i < text.toInt(); ++i) {
            defaults->setObject(i, key + QString::number(i));
            if (!defaults->synchronize()) {
                return 1;
            }
        }
        return 0;
    }
    return 2;
}
