/*
 * Implements the code subcommand. It scans the arguments for help, an optional --time in either
 * spelling and exactly one URL, then parses the URL into a Token and prints its code at that time.
 * Every problem with the arguments, the URL or the time prints a message to standard error and
 * exits with UsageError.
 */
#include "CodeCommand.h"

#include "TimeOption.h"
#include "common/Token.h"

#include <iostream>
#include <optional>

namespace kesh::keshctl {
namespace {

constexpr std::string_view kUsage = "keshctl code [--time SECONDS] URL";

int usageError(std::string_view message) {
    std::cerr << "keshctl code: " << message << "\nusage: " << kUsage << '\n';
    return UsageError;
}

int run(std::span<const std::string> args) {
    std::optional<double> time;
    std::optional<std::string_view> url;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << "usage: " << kUsage << "\n\n"
                      << "Prints the current code of an otpauth:// URL. --time gives the moment\n"
                      << "as seconds since 1970 (a fraction is allowed); the default is now.\n";
            return Success;
        }
        std::optional<std::string_view> timeText;
        if (arg == "--time") {
            if (++i == args.size()) {
                return usageError("--time needs a value");
            }
            timeText = args[i];
        } else if (arg.starts_with("--time=")) {
            timeText = arg.substr(7);
        } else if (arg.starts_with("-") && arg.size() > 1 && !url) {
            return usageError("unknown option '" + std::string(arg) + "'");
        } else if (url) {
            return usageError("give one URL");
        } else {
            url = arg;
            // continue skips the time parsing below; the branches that reach it have set timeText,
            // and the error branches have already returned.
            continue;
        }
        // For example, "--time=1.5" gives timeText "1.5"; a repeated --time overwrites the earlier
        // value.
        time = parseSecondsSince1970(*timeText);
        if (!time) {
            return usageError("--time needs seconds since 1970, not '" + std::string(*timeText) +
                              "'");
        }
    }
    if (!url) {
        return usageError("missing URL");
    }

    URLReadFailure failure{};
    const auto token = Token::tokenFromURLString(*url, &failure);
    if (!token) {
        std::cerr << "keshctl code: not a token: " << describe(failure) << '\n';
        return UsageError;
    }
    // Without --time, time stays empty and getCode receives it empty.
    const std::string code = token->getCode(time);
    // An empty code from a token that has digits means no code could be made for this moment.
    if (code.empty() && token->numDigits() > 0) {
        std::cerr << "keshctl code: no code at this time: the period must be positive and the "
                     "time not before 1970\n";
        return UsageError;
    }
    std::cout << code << '\n';
    return Success;
}

} // namespace

const Command codeCommand{"code", kUsage, "print the code of an otpauth URL", run};

} // namespace kesh::keshctl
