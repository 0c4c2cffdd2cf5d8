/*
 * Tests wrappers that archive and unarchive values and, on failure, fill a DomainError instead of
 * letting the failure escape. Probe is a minimal archivable object whose encoding key can be
 * chosen, so a reserved key can force an archiving failure. A DecoderRegistry maps Probe's class
 * name to a factory so that it can be read back. expectReported checks the shape of a reported
 * error: the exception name as both domain and description, code -1, and a non-empty reason.
 */
#include "davezeziv-common/sync/ArchiveReportingErrors.h"

#include "platform/archive/ArchivableObject.h"
#include "platform/archive/DecoderRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace kesh {
namespace {

// The class name written into archives and looked up in both the registry and the whitelist.
constexpr const char* probeClass = "KeshProbe";

class Probe : public ArchivableObject {
public:
    explicit Probe(std::int64_t number, std::string key = "n")
        : m_number(number)
        , m_key(std::move(key)) {}
    std::string archiveClassName() const override { return probeClass; }
    // Writes the number under the chosen key; only the default "n" matches what the factory below
    // decodes.
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeInteger(m_number, m_key);
    }
    std::int64_t number() const { return m_number; }

private:
    std::int64_t m_number;
    std::string m_key;
};

void expectReported(const DomainError& error, const std::string& name) {
    EXPECT_EQ(error.domain, name);
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.localizedDescription, name);
    EXPECT_FALSE(error.localizedFailureReason.empty());
}

// A successful round trip must leave the caller's error as it was, checked by its domain; the
// roots cover an array holding a string and an integer, and an empty value.
TEST(ArchiveReportingErrors, ArchivesReadBackWithoutTouchingTheError) {
    const ArchiveValue roots[] = {
        ArchiveValue(ArchiveValue::Array{"a", ArchiveValue::integer(1)}),
        ArchiveValue(),
    };
    for (const ArchiveValue& root : roots) {
        DomainError error{"untouched", 0, {}, {}};
        const auto bytes = ar_archivedDataWithRootObject(root, true, &error);
        ASSERT_TRUE(bytes);
        // An empty whitelist and an empty registry suffice because neither root holds a custom
        // object.
        const auto back = ar_unarchiveData(*bytes, true, {}, DecoderRegistry{}, &error);
        ASSERT_TRUE(back) << error.description();
        EXPECT_EQ(*back, root);
        EXPECT_EQ(error.domain, "untouched");
    }
}

TEST(ArchiveReportingErrors, ArchivingFailureBecomesAnError) {
    DomainError error;
    // Keys beginning with "$" belong to the archive format.
    EXPECT_FALSE(ar_archivedDataWithRootObject(std::make_shared<Probe>(1, "$n"), true, &error));
    expectReported(error, "NSInvalidArchiveOperationException");
    // With a null error pointer, the failure is reported by the return value alone.
    EXPECT_FALSE(ar_archivedDataWithRootObject(std::make_shared<Probe>(1, "$n"), true, nullptr));
}

TEST(ArchiveReportingErrors, UnarchivingAllowsTheBaseClassesAndTheWhitelistOnly) {
    const auto archive = ar_archivedDataWithRootObject(
        ArchiveValue(ArchiveValue::Array{std::make_shared<Probe>(7), "text"}), true);
    ASSERT_TRUE(archive);
    DecoderRegistry registry;
    registry.add(probeClass, [](KeyedUnarchiver& coder) {
        return std::make_shared<Probe>(coder.decodeInteger("n"));
    });
    DecoderRegistry throwing;
    throwing.add(probeClass, [](KeyedUnarchiver&) -> std::shared_ptr<ArchivableObject> {
        throw std::runtime_error("factory gave up");
    });

    // The Probe at index 0 decodes only because its class is both whitelisted and registered.
    const auto decoded = ar_unarchiveData(*archive, true, {probeClass}, registry);
    ASSERT_TRUE(decoded);
    const auto probe = decoded->asArray()->at(0).objectAs<Probe>();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->number(), 7);

    struct Case {
        const char* what;
        Bytes bytes;
        ClassNameSet whitelist;
        // Held by reference; both registries outlive the case array.
        const DecoderRegistry& registry;
    };
    // Each case fails at a different point: the class is refused, the factory throws a
    // runtime_error that must come back as an error rather than propagate, or the bytes are not a
    // valid archive.
    const Case cases[] = {
        {"class not in the whitelist", *archive, {}, registry},
        {"factory throwing", *archive, {probeClass}, throwing},
        {"not an archive", bytesFromString("bplist00 not really"), {probeClass}, registry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DomainError error;
        EXPECT_FALSE(ar_unarchiveData(c.bytes, true, c.whitelist, c.registry, &error));
        expectReported(error, "NSInvalidUnarchiveOperationException");
    }
}

} // namespace
} // namespace kesh
