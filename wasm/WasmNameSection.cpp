#include "wasm/WasmNameSection.h"

namespace ZVN {
namespace Wasm {

Ref<NameSection> NameSection::create(std::span<const uint8_t> moduleName, std::span<const uint8_t> secondName)
{
    return adoptRef(*new NameSection(moduleName, secondName));
}

NameSection::NameSection(std::span<const uint8_t> moduleName, std::span<const uint8_t> secondName)
{
    m_moduleName.append(moduleName);
    m_secondName.append(secondName);
}

void refNameSection(NameSection& section)
{
    section.ref();
}

void derefNameSection(NameSection& section)
{
    section.deref();
}

NameBytes nameSectionModuleName(const NameSection& section)
{
    return section.moduleName();
}

NameBytes nameSectionSecondName(const NameSection& section)
{
    return section.secondName();
}

} // namespace Wasm
} // namespace ZVN
