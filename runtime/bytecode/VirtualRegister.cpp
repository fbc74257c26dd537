#include "runtime/bytecode/VirtualRegister.h"

#include "ktl/print/PrintStream.h"

namespace ZVN {

void VirtualRegister::dump(KTL::PrintStream& out) const
{
    static constexpr const char* headerSlots[] = { "callerFrame", "returnPC", "codeBlock", "callee", "argumentCountIncludingThis" };
    if (!isValid())
        out.printf("<invalid>");
    else if (isConstant())
        out.printf("const%d", static_cast<int32_t>(toConstantIndex()));
    else if (isLocal())
        out.printf("loc%d", ~m_offset);
    else if (m_offset < thisSlot)
        out.printf("%s", headerSlots[m_offset]);
    else if (m_offset == thisSlot)
        out.printf("this");
    else
        out.printf("arg%d", m_offset - thisSlot);
}

} // namespace ZVN
