// Reads the token payload of a store folder the way the programs do, so that a payload written
// by an independent implementation can be checked against what we decode.
//
//   payload_read_tool STORE_DIR CONFIG_DIR TIME
//
// The passcode is the first line of standard input. Prints the records as one JSON array, in
// list order, with each code at TIME (seconds since 1970); numbers are decimal strings so that
// no counter passes through a double. Exits 1 when the payload does not read.
#include "common/Token.h"
#include "common/TokenAlgorithm.h"
#include "davezeziv-common/sync/iCloudManager.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/memory/WipeString.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

using namespace kesh;

namespace {

QJsonValue optionalText(const std::optional<std::string>& text) {
    return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue(QJsonValue::Null);
}

QJsonObject describe(const TokenRecord& record, double time) {
    const Token& token = record.token();
    const TokenType& type = token.type();
    const auto accent = token.accentColor();
    QJsonObject out;
    out["recordID"] = QString::fromStdString(record.recordID());
    out["issuer"] = optionalText(token.issuer());
    out["accountName"] = optionalText(token.accountName());
    out["type"] = QString::fromUtf8(type.name().data(), static_cast<qsizetype>(type.name().size()));
    if (const auto period = type.period()) {
        out["period"] = QString::number(*period);
    }
    if (const auto counter = type.counter()) {
        out["counter"] = QString::number(*counter);
    }
    const std::string_view algorithm = rawValue(token.algorithm());
    out["algorithm"] =
        QString::fromUtf8(algorithm.data(), static_cast<qsizetype>(algorithm.size()));
    out["digits"] = QString::number(token.numDigits());
    out["accentColor"] = accent ? QJsonValue(QString::fromStdString(accent->hexString()))
                                : QJsonValue(QJsonValue::Null);
    out["secret"] =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(token.secret().data()),
                                       static_cast<qsizetype>(token.secret().size()))
                                .toHex());
    out["code"] = QString::fromStdString(token.getCode(time));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s STORE_DIR CONFIG_DIR TIME\n", argv[0]);
        return 2;
    }
    const double time = std::stod(argv[3]);

    iCloudManager::Configuration configuration;
    configuration.storeFolder = QString::fromLocal8Bit(argv[1]);
    configuration.configFolder = QString::fromLocal8Bit(argv[2]);
    // The user's own keyring is never involved.
    configuration.keychain = std::make_shared<InMemoryKeychain>();
    iCloudManager manager(std::move(configuration));

    std::string passcode;
    std::getline(std::cin, passcode);
    const auto records = manager.decryptTokenDataWithPassword(passcode);
    wipeString(passcode);
    if (!records) {
        std::fprintf(stderr, "the payload does not read under this passcode\n");
        return 1;
    }

    QJsonArray list;
    for (const TokenRecord& record : *records) {
        list.append(describe(record, time));
    }
    const QByteArray json = QJsonDocument(list).toJson(QJsonDocument::Compact);
    std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}
