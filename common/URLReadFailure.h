/*
 * Lists each reason a text can fail to read as an otpauth URL, and describe() turns a reason into
 * a sentence for the user. Being constexpr, describe() can also pick a message at compile time.
 */
#pragma once

#include <string_view>

namespace kesh {

// Why a text did not read as an otpauth URL; for messages to the user.
enum class URLReadFailure {
    tooLong,
    notAURL,
    unsupportedScheme,
    unsupportedType,
    missingLabel,
    missingQuery,
    missingSecret,
    undecodableSecret,
    missingCounter,
};

constexpr std::string_view describe(URLReadFailure failure) {
    switch (failure) {
    case URLReadFailure::tooLong:
        return "the text is too long for an otpauth URL";
    case URLReadFailure::notAURL:
        return "the text is not a valid URL (RFC 3986); characters such as spaces must be "
               "percent-encoded";
    case URLReadFailure::unsupportedScheme:
        return "the scheme is not otpauth";
    case URLReadFailure::unsupportedType:
        return "the type (the URL's host) is neither totp nor hotp";
    case URLReadFailure::missingLabel:
        return "the URL has no label (path) naming the account";
    case URLReadFailure::missingQuery:
        return "the URL has no query with the token's parameters";
    case URLReadFailure::missingSecret:
        return "the URL has no secret parameter";
    case URLReadFailure::undecodableSecret:
        return "the secret is not Base32";
    case URLReadFailure::missingCounter:
        return "an hotp URL needs a counter parameter of decimal digits";
    }
    // Reached only for a value that matches no enumerator, such as an integer cast to the enum,
    // because every case returns from inside the switch.
    return "the URL does not read as a token";
}

} // namespace kesh
