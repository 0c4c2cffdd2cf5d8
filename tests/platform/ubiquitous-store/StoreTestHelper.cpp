// Another process for the store tests:
//   set DIR KEY TEXT                  writes through a store of its own
//   hammer DIR KEY SIZE               rewrites KEY with uniform values until killed
//   slow-write FILE PIECES SIZE MS    writes FILE in place, in pieces, pausing between them
#include "platform/ubiquitous-store/UbiquitousStore.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

int usage() {
    std::fputs("usage: set DIR KEY TEXT | hammer DIR KEY SIZE | slow-write FILE PIECES SIZE MS\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "set" && argc == 5) {
        kesh::UbiquitousStore store(QString::fromLocal8Bit(argv[2]));
        return store.setData(kesh::bytesFromString(argv[4]), QString::fromLocal8Bit(argv[3])) ? 0
                                                                                              : 1;
    }
    if (command == "hammer" && argc == 5) {
        kesh::UbiquitousStore store(QString::fromLocal8Bit(argv[2]));
        const QString key = QString::fromLocal8Bit(argv[3]);
        const auto size = static_cast<std::size_t>(std::stoul(argv[4]));
        for (unsigned round = 0;; ++round) {
            const kesh::Bytes value(size, static_cast<std::uint8_t>('a' + round % 25));
            if (!store.setData(value, key)) {
                return 1;
            }
        }
    }
    if (command == "slow-write" && argc == 6) {
        const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return 1;
        }
        const int pieces = std::stoi(argv[3]);
        const std::string piece(std::stoul(argv[4]), 'n');
        for (int i = 0; i < pieces; ++i) {
            if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[5])));
        }
        return ::close(fd) == 0 ? 0 : 1;
    }
    return usage();
}
