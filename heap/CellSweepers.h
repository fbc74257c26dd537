#pragma once

// The heap's cell sweepers, one row each, in member order: the sweeper's
// kind, its attributes and, for a per-class sweeper, the name of the class
// whose destroy function it calls. A per-class row marked "space" is the
// sweeper of the class space of the same name (heap/ClassSpaces.h); the
// others serve spaces the heap or the VM makes by themselves, or none.
//
// The heap library sits below the classes whose cells a per-class sweeper
// destroys (runtime classes, and the FFI, WebAssembly and inspector layers
// above it), so no row can name its destroy function. Each per-class sweeper
// starts unbound and its class binds the function before the first cell
// exists: through the class-space request that makes its space
// (Heap::ensureClassSpace), or through Heap::bindCellSweeper for a space the
// class makes itself. A bound function never changes; an unbound sweeper
// asked to destroy ends the process.

#include "heap/CellSweeper.h"
#include "heap/ClassSpaces.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace ZVN {

enum class CellSweeperKind : uint8_t {
    Base,
    PerClass,
    String,
    RopeString,
    DestructibleObject,
};

// clang-format off
#define ZVN_FOR_EACH_CELL_SWEEPER(macro) \
    macro(Auxiliary, Base, DoesNotNeedDestruction, Auxiliary, nullptr, false) \
    macro(CellWithIndexingHeader, Base, DoesNotNeedDestruction, JSCellWithIndexingHeader, nullptr, false) \
    macro(Cell, Base, DoesNotNeedDestruction, JSCell, nullptr, false) \
    macro(DestructibleCell, Base, NeedsDestruction, JSCell, nullptr, false) \
    macro(SecondJSGlobalObject, PerClass, NeedsDestruction, JSCell, "JSGlobalObject", false) \
    macro(CallbackConstructor, PerClass, NeedsDestruction, JSCell, "CallbackConstructor", false) \
    macro(CallbackGlobalObject, PerClass, NeedsDestruction, JSCell, "JSCallbackObject<JSGlobalObject>", false) \
    macro(JSCallbackObject, PerClass, NeedsDestruction, JSCell, "JSCallbackObject<JSNonFinalObject>", true) \
    macro(JSCustomGetterFunction, PerClass, NeedsDestruction, JSCell, "JSCustomGetterFunction", true) \
    macro(JSCustomSetterFunction, PerClass, NeedsDestruction, JSCell, "JSCustomSetterFunction", true) \
    macro(ErrorInstance, PerClass, NeedsDestruction, JSCell, "ErrorInstance", true) \
    macro(JSFinalizationRegistry, PerClass, NeedsDestruction, JSCell, "JSFinalizationRegistry", true) \
    macro(JSGlobalLexicalEnvironment, PerClass, NeedsDestruction, JSCell, "JSGlobalLexicalEnvironment", true) \
    macro(JSGlobalObject, PerClass, NeedsDestruction, JSCell, "JSGlobalObject", true) \
    macro(JSInjectedScriptHost, PerClass, NeedsDestruction, JSCell, "Inspector::JSInjectedScriptHost", true) \
    macro(JSJavaScriptCallFrame, PerClass, NeedsDestruction, JSCell, "Inspector::JSJavaScriptCallFrame", true) \
    macro(JSModuleRecord, PerClass, NeedsDestruction, JSCell, "JSModuleRecord", true) \
    macro(SyntheticModuleRecord, PerClass, NeedsDestruction, JSCell, "SyntheticModuleRecord", true) \
    macro(JSModuleNamespaceObject, PerClass, NeedsDestruction, JSCell, "JSModuleNamespaceObject", true) \
    macro(JSNativeStdFunction, PerClass, NeedsDestruction, JSCell, "JSNativeStdFunction", true) \
    macro(String, String, NeedsDestruction, JSCell, nullptr, false) \
    macro(RopeString, RopeString, MayNeedDestruction, JSCell, nullptr, false) \
    macro(JSWeakMap, PerClass, NeedsDestruction, JSCell, "JSWeakMap", true) \
    macro(JSWeakSet, PerClass, NeedsDestruction, JSCell, "JSWeakSet", true) \
    macro(DestructibleObject, DestructibleObject, NeedsDestruction, JSCell, nullptr, false) \
    macro(IntlCollator, PerClass, NeedsDestruction, JSCell, "IntlCollator", true) \
    macro(IntlDateTimeFormat, PerClass, NeedsDestruction, JSCell, "IntlDateTimeFormat", true) \
    macro(IntlDisplayNames, PerClass, NeedsDestruction, JSCell, "IntlDisplayNames", true) \
    macro(IntlDurationFormat, PerClass, NeedsDestruction, JSCell, "IntlDurationFormat", true) \
    macro(IntlListFormat, PerClass, NeedsDestruction, JSCell, "IntlListFormat", true) \
    macro(IntlLocale, PerClass, NeedsDestruction, JSCell, "IntlLocale", true) \
    macro(IntlNumberFormat, PerClass, NeedsDestruction, JSCell, "IntlNumberFormat", true) \
    macro(IntlPluralRules, PerClass, NeedsDestruction, JSCell, "IntlPluralRules", true) \
    macro(IntlRelativeTimeFormat, PerClass, NeedsDestruction, JSCell, "IntlRelativeTimeFormat", true) \
    macro(IntlSegmentIterator, PerClass, NeedsDestruction, JSCell, "IntlSegmentIterator", true) \
    macro(IntlSegmenter, PerClass, NeedsDestruction, JSCell, "IntlSegmenter", true) \
    macro(IntlSegments, PerClass, NeedsDestruction, JSCell, "IntlSegments", true) \
    macro(JSFFIFunction, PerClass, NeedsDestruction, JSCell, "JSFFIFunction", true) \
    macro(JSFFICallback, PerClass, NeedsDestruction, JSCell, "JSFFICallback", true) \
    macro(JSWebAssemblyException, PerClass, NeedsDestruction, JSCell, "JSWebAssemblyException", true) \
    macro(WebAssemblyFunction, PerClass, NeedsDestruction, JSCell, "WebAssemblyFunction", true) \
    macro(JSWebAssemblyGlobal, PerClass, NeedsDestruction, JSCell, "JSWebAssemblyGlobal", true) \
    macro(JSWebAssemblyInstance, PerClass, NeedsDestruction, JSCell, "JSWebAssemblyInstance", false) \
    macro(JSWebAssemblyMemory, PerClass, NeedsDestruction, JSCell, "JSWebAssemblyMemory", true) \
    macro(JSWebAssemblyModule, PerClass, NeedsDestruction, JSCell, "JSWebAssemblyModule", true) \
    macro(WebAssemblyModuleRecord, PerClass, NeedsDestruction, JSCell, "WebAssemblyModuleRecord", true) \
    macro(JSWebAssemblyTable, PerClass, NeedsDestruction, JSCell, "JSWebAssemblyTable", true) \
    macro(JSWebAssemblyTag, PerClass, NeedsDestruction, JSCell, "JSWebAssemblyTag", true)
// clang-format on

enum class CellSweeperID : uint8_t {
#define ZVN_CELL_SWEEPER_ENUM(identifier, kind, mode, cellKind, className, hasClassSpace) identifier,
    ZVN_FOR_EACH_CELL_SWEEPER(ZVN_CELL_SWEEPER_ENUM)
#undef ZVN_CELL_SWEEPER_ENUM
};

struct CellSweeperRow {
    CellSweeperKind kind;
    CellAttributes attributes;
    // Per-class rows only: the class whose destroy function the sweeper calls.
    const char* className;
    // The class space of the same name uses this sweeper.
    bool hasClassSpace;
};

inline constexpr CellSweeperRow cellSweeperRows[] = {
#define ZVN_CELL_SWEEPER_ROW(identifier, kind, mode, cellKind, className, hasClassSpace) \
    { CellSweeperKind::kind, CellAttributes { DestructionMode::mode, HeapCellKind::cellKind }, className, hasClassSpace },
    ZVN_FOR_EACH_CELL_SWEEPER(ZVN_CELL_SWEEPER_ROW)
#undef ZVN_CELL_SWEEPER_ROW
};

inline constexpr size_t numberOfCellSweepers = std::size(cellSweeperRows);
static_assert(numberOfCellSweepers == 48);

constexpr size_t cellSweeperIndex(CellSweeperID id) { return static_cast<size_t>(id); }
constexpr const CellSweeperRow& cellSweeperRow(CellSweeperID id) { return cellSweeperRows[cellSweeperIndex(id)]; }

// The per-class sweeper of a class space whose cells its class destroys:
// the row with the space's name. numberOfCellSweepers when there is none.
constexpr size_t ownCellSweeperIndexOf(ClassSpace space)
{
    const char* name = classSpaceRow(space).name;
    if (!name)
        return numberOfCellSweepers;
    for (size_t index = 0; index < numberOfCellSweepers; ++index) {
        const CellSweeperRow& row = cellSweeperRows[index];
        if (row.hasClassSpace && std::string_view(row.className) == name)
            return index;
    }
    return numberOfCellSweepers;
}

template<CellSweeperKind>
struct CellSweeperTypeFor;
template<>
struct CellSweeperTypeFor<CellSweeperKind::Base> {
    using Type = CellSweeper;
};
template<>
struct CellSweeperTypeFor<CellSweeperKind::PerClass> {
    using Type = PerClassCellSweeper;
};
template<>
struct CellSweeperTypeFor<CellSweeperKind::String> {
    using Type = StringCellSweeper;
};
template<>
struct CellSweeperTypeFor<CellSweeperKind::RopeString> {
    using Type = RopeStringCellSweeper;
};
template<>
struct CellSweeperTypeFor<CellSweeperKind::DestructibleObject> {
    using Type = DestructibleObjectCellSweeper;
};

// The 48 sweepers, embedded and built in row order; subspaces point to them
// and never own them.
class CellSweepers {
public:
    CellSweepers();
    CellSweepers(const CellSweepers&) = delete;
    CellSweepers& operator=(const CellSweepers&) = delete;

    CellSweeper& operator[](CellSweeperID id) const { return *m_byIndex[cellSweeperIndex(id)]; }
    CellSweeper& at(size_t index) const { return *m_byIndex[index]; }
    // A row of the per-class kind; any other row crashes.
    PerClassCellSweeper& perClass(CellSweeperID) const;

private:
#define ZVN_CELL_SWEEPER_MEMBER(identifier, kind, mode, cellKind, className, hasClassSpace) \
    CellSweeperTypeFor<CellSweeperKind::kind>::Type m_##identifier { CellAttributes { DestructionMode::mode, HeapCellKind::cellKind } };
    ZVN_FOR_EACH_CELL_SWEEPER(ZVN_CELL_SWEEPER_MEMBER)
#undef ZVN_CELL_SWEEPER_MEMBER
    CellSweeper* m_byIndex[numberOfCellSweepers];
};

} // namespace ZVN
