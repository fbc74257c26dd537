#include "runtime/bytecode/WatchpointClients.h"

#include "ktl/core/Assertions.h"
#include "ktl/print/PrintStream.h"
#include "ktl/text/String.h"

namespace ZVN {

// Code blocks come with the bytecode; until then only fakes answer these.
CodeBlock::CodeType CodeBlock::codeType() const { RELEASE_ASSERT_NOT_REACHED(); }
unsigned CodeBlock::instructionCount() const { RELEASE_ASSERT_NOT_REACHED(); }
String CodeBlock::ownerFunctionName() const { return String(); }
String CodeBlock::sourceDisplayURL() const { return String(); }
unsigned CodeBlock::sourceStartLine() const { return 0; }
unsigned CodeBlock::sourceStartColumn() const { return 0; }
std::pair<unsigned, unsigned> CodeBlock::lineColumnOffsetForInstruction(unsigned) const { RELEASE_ASSERT_NOT_REACHED(); }

} // namespace ZVN
