/*
 * Tests DefaultsResource: locate finds the shipped defaults plist, and read turns a plist
 * dictionary into a QVariantMap. It keeps string, integer, real and true values and skips nested
 * dictionaries and arrays. A malformed, oversized, missing or unnamed file gives an empty map
 * rather than a partial one.
 */
#include "davezeziv-common/presentation/DefaultsResource.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kesh {
namespace {

TEST(DefaultsResourceTest, ShippedResourceIsFoundAndHoldsTheResetValues) {
    const QString path = DefaultsResource::locate();
    ASSERT_FALSE(path.isEmpty());
    const QVariantMap defaults = DefaultsResource::read(path);
    // The shipped file holds exactly these three keys, one an empty string.
    EXPECT_EQ(defaults.size(), 3);
    EXPECT_EQ(defaults.value(QStringLiteral("separatorString")), QVariant(QString()));
    EXPECT_EQ(defaults.value(QStringLiteral("changeColorWhenCodeWillChange")), QVariant(false));
    EXPECT_EQ(defaults.value(QStringLiteral("animateCodeChanges")), QVariant(true));
}

TEST(DefaultsResourceTest, ReadsScalarsAndSkipsOtherKinds) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("d.plist"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The string value uses the &amp; entity, which must come back as a plain '&'.
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>s</key><string>a &amp; b</string>
<key>nested</key><dict><key>x</key><true/></dict>
<key>i</key><integer>-4</integer>
<key>r</key><real>2.5</real>
<key>list</key><array><string>x</string></array>
<key>t</key><true/>
</dict></plist>)");
    file.close();
    const QVariantMap defaults = DefaultsResource::read(path);
    // QVariantMap keeps keys sorted, and "nested" and "list" are absent because only scalar values
    // are kept.
    EXPECT_EQ(defaults.keys(), (QStringList{QStringLiteral("i"), QStringLiteral("r"),
                                            QStringLiteral("s"), QStringLiteral("t")}));
    EXPECT_EQ(defaults.value(QStringLiteral("s")).toString(), QStringLiteral("a & b"));
    EXPECT_EQ(defaults.value(QStringLiteral("i")).toLongLong(), -4);
    EXPECT_EQ(defaults.value(QStringLiteral("r")).toDouble(), 2.5);
    EXPECT_EQ(defaults.value(QStringLiteral("t")), QVariant(true));
}

TEST(DefaultsResourceTest, MissingOrBrokenResourceGivesNothing) {
    QTemporaryDir folder;
    // Each content is rejected whole, even when a key such as "a" was read before the fault: an
    // empty file, non-XML, an array root, an unclosed dictionary, markup inside a string, a value
    // before its key, and a 70 KiB string.
    const std::vector<QByteArray> broken = {
        "",
        "not xml at all",
        "<plist><array><string>x</string></array></plist>",
        "<plist><dict><key>a</key><true/>",
        "<plist><dict><key>a</key><string>x<b/></string></dict></plist>",
        "<plist><dict><true/><key>a</key></dict></plist>",
        QByteArray("<plist><dict><key>a</key><string>") + QByteArray(70 * 1024, 'x') +
            "</string></dict></plist>",
    };
    for (const QByteArray& content : broken) {
        const QString path = folder.filePath(QStringLiteral("broken.plist"));
        QFile file(path);
        // Truncate lets each case reuse one path without leftovers from a longer earlier write.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_TRUE(DefaultsResource::read(path).isEmpty()) << content.left(60).constData();
    }
    EXPECT_TRUE(DefaultsResource::read(folder.filePath(QStringLiteral("absent.plist"))).isEmpty());
    EXPECT_TRUE(DefaultsResource::read(QString()).isEmpty());
}

} // namespace
} // namespace kesh
