/*
 * Asks a question on the controlling terminal by opening /dev/tty directly, so standard input and
 * output need not be the terminal. It accepts only a typed y or yes, in any letter case.
 */
#include "Confirmation.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kesh::keshctl {

bool confirmOnTerminal(const char* question, std::string& whyNot) {
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        whyNot = "no terminal to confirm on";
        return false;
    }
    std::string answer;
    // If the question cannot be written, nothing is read and the answer stays empty, which counts
    // as not confirmed.
    if (write(fd, question, std::strlen(question)) >= 0) {
        // The whole line is read, so that none of it reaches the shell; a little is kept.
        for (char c = 0;;) {
            const ssize_t n = read(fd, &c, 1);
            // An interrupted read is retried instead of being taken as the end of input.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0 || c == '\n') {
                break;
            }
            // Only the first 8 characters are kept, lowercased. "yesyesyes" keeps "yesyesye" and
            // is refused.
            if (answer.size() < 8) {
                answer.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        }
    }
    close(fd);
    if (answer == "y" || answer == "yes") {
        return true;
    }
    whyNot = "not confirmed";
    return false;
}

} // namespace kesh::keshctl
