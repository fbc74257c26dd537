#include "runtime/bytecode/VariableOffset.h"

#include "heap/HeapCrash.h"
#include "ktl/print/PrintStream.h"

namespace ZVN {

void printVariableKind(KTL::PrintStream& stream, VariableKind kind)
{
    static constexpr const char* names[] = { "Invalid", "Scope", "Stack", "DirectArgument" };
    auto index = static_cast<unsigned>(kind);
    if (index >= sizeof(names) / sizeof(names[0]))
        crashWithReason(72);
    KTL::PrintStream& out = stream.begin();
    out.printf("%s", names[index]);
    stream.end();
}

static void printSlot(KTL::PrintStream& out, const char* word, uint32_t index)
{
    if (index == VariableOffset::invalidIndex)
        out.printf("%sInvalid", word);
    else
        out.printf("%s%u", word, index);
}

void VariableOffset::dump(KTL::PrintStream& stream) const
{
    if (static_cast<unsigned>(m_kind) > static_cast<unsigned>(VariableKind::DirectArgument))
        crashWithReason(47);
    KTL::PrintStream& out = stream.begin();
    switch (m_kind) {
    case VariableKind::Invalid:
        out.printf("invalid");
        break;
    case VariableKind::Scope:
        printSlot(out, "scope", m_value);
        break;
    case VariableKind::Stack:
        stackOffset().dump(out);
        break;
    case VariableKind::DirectArgument:
        printSlot(out, "capturedArgument", m_value);
        break;
    }
    stream.end();
}

} // namespace ZVN
