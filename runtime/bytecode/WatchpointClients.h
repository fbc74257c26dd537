#pragma once

// What watchpoints need of code blocks, inline-cache handlers, access-cache
// records and property conditions.
//
// Stand-in until code blocks and inline caches exist:
// each is a small interface that tests implement with fakes, so jettisoning,
// metadata clearing and cache resets are whatever the implementation records;
// property conditions are their own record (PropertyCondition.h).

#include "ktl/threading/Lock.h"
#include "runtime/bytecode/PropertyCondition.h"

#include <cstdint>
#include <utility>

namespace KTL {
class PrintStream;
class String;
class StringImpl;
} // namespace KTL

namespace ZVN {

using KTL::PrintStream;

class FireDetail;
class Structure;
class VM;

enum class JettisonReason : uint8_t {
    UnprofiledWatchpoint,
};

class CodeBlock {
public:
    virtual ~CodeBlock() = default;
    // Marked or newly allocated in the current collection cycle.
    virtual bool isLive() const = 0;
    virtual void jettison(JettisonReason, bool countReoptimization, const FireDetail*) = 0;
    // Drops the cached data of one instruction's metadata.
    virtual void clearMetadata(const void* instruction) = 0;
    virtual void dump(PrintStream&) const = 0;
    KTL::Lock& lock() { return m_lock; }

    // What stack-trace frames read of a code block, its unlinked code block
    // and its owner executable (the fakes of tests answer them).
    enum class CodeType : uint8_t {
        Global = 0,
        Eval = 1,
        Function = 2,
        Module = 3,
    };
    virtual CodeType codeType() const;
    virtual unsigned instructionCount() const;
    // The name of the owner function executable; null for other owners.
    virtual KTL::String ownerFunctionName() const;
    // The owner's source provider: its URL for display (null without one)
    // and the zero-based line and column at which its text starts.
    virtual KTL::String sourceDisplayURL() const;
    virtual unsigned sourceStartLine() const;
    virtual unsigned sourceStartColumn() const;
    // Line and column offsets of an instruction, from the expression info.
    virtual std::pair<unsigned, unsigned> lineColumnOffsetForInstruction(unsigned instructionOffset) const;
    // The line an owner function executable overrides its lines with; -1
    // for none.
    virtual int overrideLineNumber() const { return -1; }

private:
    KTL::Lock m_lock;
};

class AccessCacheRecord {
public:
    virtual ~AccessCacheRecord() = default;
    virtual void reset(CodeBlock*) = 0;
};

class InlineCacheHandler {
public:
    // Bit 2: the handler no longer depends on its conditions.
    static constexpr uint8_t conditionsDroppedFlag = 0x4;
    virtual ~InlineCacheHandler() = default;
    uint8_t flags { 0 };
};

} // namespace ZVN
