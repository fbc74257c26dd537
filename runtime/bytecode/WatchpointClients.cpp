#include "runtime/bytecode/WatchpointClients.h"

#include "ktl/core/Assertions.h"
#include "ktl/print/PrintStream.h"
#include "ktl/text/String.h"

namespace ZVN {

void ObjectPropertyCondition::dump(PrintStream& out) const
{
    char object[KTL::pointerTextBufferSize];
    KTL::formatPointerWithPrefix(object, this->object);
    out.printf("<%s: kind %u, key %llx, data %llx>", object, static_cast<unsigned>(kind()),
        static_cast<unsigned long long>(conditionWord & ((uint64_t(1) << 48) - 1)), static_cast<unsigned long long>(data));
}

// Code blocks come with the bytecode; until then only fakes answer these.
CodeBlock::CodeType CodeBlock::codeType() const { RELEASE_ASSERT_NOT_REACHED(); }
unsigned CodeBlock::instructionCount() const { RELEASE_ASSERT_NOT_REACHED(); }
String CodeBlock::ownerFunctionName() const { return String(); }
String CodeBlock::sourceDisplayURL() const { return String(); }
unsigned CodeBlock::sourceStartLine() const { return 0; }
unsigned CodeBlock::sourceStartColumn() const { return 0; }
std::pair<unsigned, unsigned> CodeBlock::lineColumnOffsetForInstruction(unsigned) const { RELEASE_ASSERT_NOT_REACHED(); }

} // namespace ZVN
