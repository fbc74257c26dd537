#pragma once

// A property condition: an assumption about one property of one object that
// inline caches, compiled code and the realm's watchpoints rely on (the
// property is absent, or holds a given value...). The record is the object,
// one word with the property key (a uniqued string, bits 0-47) and the kind
// (bits 48-55), and one word of data: the required value of an equivalence,
// the required prototype of an absence.
//
// Stand-in until inline caches exist: validity is decided for presence,
// equivalence, absence and absence of indexed properties only (a direct
// lookup in the structure's table, the static tables and the index
// storage), any other kind is never valid; a condition is watchable when its
// structure is not an uncacheable dictionary and has not transitioned away.

#include <cstdint>

namespace KTL {
class PrintStream;
class StringImpl;
} // namespace KTL

namespace ZVN {

using KTL::PrintStream;

class JSObject;
class JSValue;
class Structure;
class VM;

struct ObjectPropertyCondition;

struct PropertyCondition {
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
    static constexpr unsigned kindShift = 48;
    static constexpr uint64_t keyMask = (uint64_t(1) << 48) - 1;

    static uint64_t makeWord(const KTL::StringImpl* key, Kind kind) { return reinterpret_cast<uintptr_t>(key) | (static_cast<uint64_t>(kind) << kindShift); }

    // The questions caches ask of single conditions (ConditionSet.cpp): they
    // answer through the computations installed for testing, and without
    // them through the condition's own checks below.
    // Whether a structure can guarantee a fact of the kind at all.
    static bool canWatchOnStructure(Kind, Structure*);
    static bool isStillValidForStructure(const ObjectPropertyCondition&, Structure*);
    static bool isWatchable(const ObjectPropertyCondition&, Structure*);
    // The Equivalence condition on the present property's current value, or
    // the empty condition.
    static ObjectPropertyCondition attemptToMakeEquivalence(const ObjectPropertyCondition&);
    static bool isStillLive(const ObjectPropertyCondition&, VM&);
};

struct ObjectPropertyCondition {
    using Kind = PropertyCondition::Kind;
    using enum PropertyCondition::Kind;
    static constexpr uint64_t keyMask = PropertyCondition::keyMask;

    void* object { nullptr };
    uint64_t conditionWord { 0 };
    uint64_t data { 0 };

    static ObjectPropertyCondition make(void* object, const void* uid, Kind kind, uint64_t data)
    {
        return { object, (reinterpret_cast<uintptr_t>(uid) & keyMask) | (static_cast<uint64_t>(kind) << PropertyCondition::kindShift), data };
    }
    static ObjectPropertyCondition equivalence(JSObject*, const KTL::StringImpl* key, JSValue requiredValue);
    static ObjectPropertyCondition absence(JSObject*, const KTL::StringImpl* key, JSObject* requiredPrototype);
    // The object has no indexed property and no indexed accessor, and keeps
    // the prototype.
    static ObjectPropertyCondition absenceOfIndexedProperties(JSObject*, JSObject* requiredPrototype);

    Kind kind() const { return static_cast<Kind>((conditionWord >> PropertyCondition::kindShift) & 0xff); }
    KTL::StringImpl* uid() const { return reinterpret_cast<KTL::StringImpl*>(conditionWord & PropertyCondition::keyMask); }
    // An empty condition has neither key nor kind.
    bool isEmpty() const { return !(conditionWord & ((uint64_t(1) << 56) - 1)); }
    JSValue requiredValue() const;
    JSObject* requiredPrototype() const { return reinterpret_cast<JSObject*>(data); }

    // Whether the condition holds for the object with this structure.
    bool isStillValidForStructure(VM&, Structure*) const;
    // Whether the structure's out-of-line type flags let a condition of this
    // kind describe its objects: none for a present value may carry 0x10, an
    // absence neither 0x10 nor 0x80; the other kinds test nothing.
    bool structureFlagsAdmit(const Structure*) const;
    // Whether the condition can be watched on the structure; with
    // ensureWatchability the structure's watchpoint set is made ready.
    bool isWatchable(VM&, Structure*, bool ensureWatchability) const;
    // What caches ask: holds on the structure and can be watched there, as
    // PropertyCondition's questions answer it.
    bool isWatchableOn(VM&, Structure*) const;
    void dump(PrintStream&) const;
};
static_assert(sizeof(ObjectPropertyCondition) == 24);

} // namespace ZVN
