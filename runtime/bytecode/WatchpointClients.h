#pragma once

// What watchpoints need of code blocks, inline-cache handlers, access-cache
// records and property conditions.
//
// Stand-in until code blocks, inline caches and property conditions exist:
// each is a small interface that tests implement with fakes, so jettisoning,
// metadata clearing and cache resets are whatever the implementation records;
// whether a condition can be watched is asked of the condition service of
// ConditionSet.h.

#include "ktl/threading/Lock.h"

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

// An object, a condition word (property key in bits 0-47, condition kind in
// bits 48-55) and a data word: for Presence and Replacement the offset (low
// half) and attributes (high half); for the absence kinds and HasPrototype
// the prototype the object's structure must have (0 for null); for
// Equivalence the required value.
struct ObjectPropertyCondition {
    enum Kind : uint8_t {
        Presence = 0,
        Replacement = 1,
        Absence = 2,
        AbsenceOfSetEffect = 3,
        AbsenceOfIndexedProperties = 4,
        Equivalence = 5,
        HasStaticProperty = 6,
        HasPrototype = 7,
    };
    static constexpr uint64_t keyMask = (uint64_t(1) << 48) - 1;

    void* object { nullptr };
    uint64_t conditionWord { 0 };
    uint64_t data { 0 };

    static ObjectPropertyCondition make(void* object, const void* uid, Kind kind, uint64_t data)
    {
        return { object, (reinterpret_cast<uintptr_t>(uid) & keyMask) | (static_cast<uint64_t>(kind) << 48), data };
    }

    Kind kind() const { return static_cast<Kind>((conditionWord >> 48) & 0xff); }
    KTL::StringImpl* uid() const { return reinterpret_cast<KTL::StringImpl*>(conditionWord & keyMask); }
    // An empty condition has neither key nor kind.
    bool isEmpty() const { return !(conditionWord & ((uint64_t(1) << 56) - 1)); }
    // Holds on the structure and can be watched there (creating the
    // property's replacement set when needed); see ConditionSet.h.
    bool isWatchableOn(VM&, Structure*) const;
    void dump(PrintStream&) const;
};

} // namespace ZVN
