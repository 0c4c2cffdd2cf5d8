/*
 * Implements the encrypt and decrypt subcommands on one shared run path. Help is answered first;
 * then options are parsed, the input is opened, the passcode is obtained and the output is chosen,
 * and the data streams chunk by chunk through a Cryptor. Output to a file goes through AtomicFile,
 * so it appears only on commit. Decrypted output bound for standard output is held in memory until
 * finalData returns. Cryptor errors and CommandFailure both become one prefixed line on standard
 * error and an exit status.
 */
#include "CipherCommands.h"

#include "AtomicFile.h"
#include "CommandFailure.h"
#include "Passcode.h"
#include "davezeziv-common/sync/CryptorError.h"
#include "davezeziv-common/sync/Decryptor.h"
#include "davezeziv-common/sync/Encryptor.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

namespace kesh::keshctl {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;
// Plaintext bound for standard output: it is held until authenticated, so it must fit in memory.
constexpr std::size_t kMaxHeldPlaintext = 256 * 1024 * 1024;

struct Options {
    bool passcodeFromStdin = false;
    std::optional<std::string> input;
    std::optional<std::string> output;
};

// errno is read when the message is built, so this must be called right after the failing call,
// before anything else can change errno.
std::string ioError(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

// The return after the switch covers any value outside the listed cases.
std::string_view describe(Cryptor::Error error) {
    switch (error) {
    case Cryptor::Error::hmacMismatch:
        return "wrong passcode or damaged data (the container does not authenticate)";
    case Cryptor::Error::unknownHeader:
        return "not an encrypted container (unknown format)";
    case Cryptor::Error::messageTooShort:
        return "the data ends before the container's header is complete";
    case Cryptor::Error::memoryFailure:
        return "out of memory";
    case Cryptor::Error::invalidCredentialType:
        return "the container was not made with a passcode";
    }
    return "the container cannot be decrypted";
}

// -o takes the next argument as its value whatever it looks like. "--" is rejected as an unknown
// option, and a lone "-" is taken as the input operand.
Options parse(std::span<const std::string> args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--passcode-stdin") {
            options.passcodeFromStdin = true;
        } else if (arg == "-o" || arg == "--output") {
            if (++i == args.size()) {
                throw CommandFailure(arg + " needs a file name", UsageError);
            }
            options.output = args[i];
        } else if (arg.size() > 1 && arg.starts_with("-")) {
            throw CommandFailure("unknown option '" + arg + "'", UsageError);
        } else if (options.input) {
            throw CommandFailure("give at most one input file", UsageError);
        } else {
            options.input = arg;
        }
    }
    return options;
}

Bytes passcodeFor(const Options& options, bool encrypting) {
    // A missing passcode line on standard input is a plain Failure, not a usage error.
    if (options.passcodeFromStdin) {
        auto passcode = readPasscodeLine(stdin);
        if (!passcode) {
            throw CommandFailure("no passcode on standard input");
        }
        return std::move(*passcode);
    }
    std::string whyNot;
    auto passcode = promptForPasscode("Passcode: ", encrypting, whyNot);
    if (!passcode) {
        throw CommandFailure(whyNot);
    }
    return std::move(*passcode);
}

// Closes the stream only when it is not stdin. Because it is a local in run, the stream is also
// closed when a later step throws.
struct InputFile {
    std::FILE* stream = stdin;
    std::string name = "standard input";
    ~InputFile() {
        if (stream != stdin && stream != nullptr) {
            std::fclose(stream);
        }
    }
};

// Reads the whole input in chunks, handing each to consume.
template <typename Consume>
void readChunks(InputFile& input, Consume&& consume) {
    // One 64 KiB buffer is reused for every read; only its first n bytes are handed on.
    Bytes chunk(kChunkSize);
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), input.stream);
        if (n > 0) {
            consume(std::span<const std::uint8_t>(chunk.data(), n));
        }
        // A short read means end of file or an error, and ferror tells them apart. A final partial
        // chunk has already been consumed before this returns.
        if (n < chunk.size()) {
            if (std::ferror(input.stream)) {
                throw CommandFailure(ioError("read", input.name));
            }
            return;
        }
    }
}

void writeAll(std::FILE* stream, std::span<const std::uint8_t> bytes, const std::string& name) {
    // Empty spans skip fwrite; a short write count is treated as a write failure.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        throw CommandFailure(ioError("write", name));
    }
}

int run(bool encrypting, std::span<const std::string> args) {
    const std::string_view usage = encrypting ? "keshctl encrypt [--passcode-stdin] [IN] [-o OUT]"
                                              : "keshctl decrypt [--passcode-stdin] [IN] [-o OUT]";
    const std::string prefix = encrypting ? "keshctl encrypt: " : "keshctl decrypt: ";
    // Help is looked for before parsing, so "-o --help" prints help instead of writing to a file
    // named "--help".
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << "usage: " << usage << "\n\n"
                      << (encrypting ? "Encrypts IN (default: standard input) with a passcode.\n"
                                     : "Decrypts a passcode-encrypted container. Nothing is "
                                       "written before the whole\ncontainer has "
                                       "authenticated.\n")
                      << "OUT defaults to standard output; a file appears only when complete.\n"
                         "--passcode-stdin: the passcode is the first line of standard input;\n"
                         "otherwise it is asked on the terminal.\n";
            return Success;
        }
    }
    try {
        const Options options = parse(args);
        InputFile input;
        // A "-" given as IN, like no IN at all, keeps standard input.
        if (options.input && *options.input != "-") {
            input.name = *options.input;
            input.stream = std::fopen(input.name.c_str(), "rb");
            if (input.stream == nullptr) {
                throw CommandFailure(ioError("open", input.name));
            }
        }
        // The input is opened before the passcode is asked, so a missing file fails without a
        // prompt.
        const Bytes passcode = passcodeFor(options, encrypting);
        const std::string_view password = stringView(passcode);
        // Only encryption refuses an empty passcode; decryption tries it and lets authentication
        // decide.
        if (encrypting && password.empty()) {
            throw CommandFailure("the passcode must not be empty");
        }

        // file stays null for standard output. The later branches use that to choose between
        // writing directly and holding, and between commit and fflush.
        std::unique_ptr<AtomicFile> file;
        std::FILE* out = stdout;
        std::string outName = "standard output";
        if (options.output) {
            file = std::make_unique<AtomicFile>(*options.output);
            outName = *options.output;
            if (!file->open()) {
                throw CommandFailure(ioError("create a file beside", outName));
            }
            out = file->stream();
        }

        if (encrypting) {
            Cryptor::Encryptor encryptor(password);
            readChunks(input, [&](std::span<const std::uint8_t> chunk) {
                writeAll(out, encryptor.update(chunk), outName);
            });
            writeAll(out, encryptor.finalData(), outName);
        } else {
            // Pieces are not authentic until finalData: they go to the temporary file or
            // memory, never straight to standard output.
            Bytes held;
            Cryptor::Decryptor decryptor(password);
            const auto keep = [&](const Bytes& piece) {
                if (file) {
                    writeAll(out, piece, outName);
                } else if (held.size() + piece.size() > kMaxHeldPlaintext) {
                    throw CommandFailure("too large to hold for standard output; use -o FILE");
                } else {
                    held.insert(held.end(), piece.begin(), piece.end());
                }
            };
            readChunks(input,
                       [&](std::span<const std::uint8_t> chunk) { keep(decryptor.update(chunk)); });
            // If update or finalData throws a CryptorError, the handler below reports it. held is
            // then dropped and the AtomicFile destructor removes the temporary file.
            keep(decryptor.finalData());
            if (!file) {
                writeAll(out, held, outName);
            }
        }

        // For a file, commit makes the data durable and renames it into place; standard output
        // only needs its buffered bytes flushed.
        if (file ? !file->commit() : std::fflush(out) != 0) {
            throw CommandFailure(ioError("write", outName));
        }
        return Success;
    } catch (const Cryptor::CryptorError& error) {
        std::cerr << prefix << describe(error.error()) << '\n';
        return Failure;
    } catch (const CommandFailure& failure) {
        std::cerr << prefix << failure.message() << '\n';
        // Only usage errors repeat the usage line after the message.
        if (failure.exitStatus() == UsageError) {
            std::cerr << "usage: " << usage << '\n';
        }
        return failure.exitStatus();
    }
}

int runEncrypt(std::span<const std::string> args) {
    return run(true, args);
}
int runDecrypt(std::span<const std::string> args) {
    return run(false, args);
}

} // namespace

// These usage strings repeat the ones in run, so both have to change together.
const Command encryptCommand{"encrypt", "keshctl encrypt [--passcode-stdin] [IN] [-o OUT]",
                             "encrypt a file with a passcode (the synced payload's format)",
                             runEncrypt};
const Command decryptCommand{"decrypt", "keshctl decrypt [--passcode-stdin] [IN] [-o OUT]",
                             "decrypt a passcode-encrypted file, once it authenticates",
                             runDecrypt};

} // namespace kesh::keshctl
