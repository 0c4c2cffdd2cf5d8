/*
 * Keeps decoder factories in a map ordered by class name, whose transparent comparator lets find()
 * look up a string_view without building a string.
 */
#include "platform/archive/DecoderRegistry.h"

namespace kesh {

DecoderRegistry& DecoderRegistry::add(std::string className, Factory factory) {
    // insert_or_assign replaces any earlier factory for the same name, so the last add wins.
    m_factories.insert_or_assign(std::move(className), std::move(factory));
    return *this;
}

const DecoderRegistry::Factory* DecoderRegistry::find(std::string_view className) const {
    const auto it = m_factories.find(className);
    return it == m_factories.end() ? nullptr : &it->second;
}

} // namespace kesh
