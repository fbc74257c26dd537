#include "runtime/object/JSValue.h"

#include "ktl/core/Assertions.h"
#include "ktl/print/PrintStream.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/text/StringImpl.h"
#include "runtime/error/Error.h"
#include "runtime/function/DumpContext.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cinttypes>

namespace ZVN {

static_assert(jsNumber(0.0).bits() == 0xfffe000000000000ull);
static_assert(jsNumber(-0.0).bits() == 0x8002000000000000ull);
static_assert(jsNull().bits() == 0x02 && jsUndefined().bits() == 0x0a);
static_assert(jsBoolean(false).bits() == 0x06 && jsBoolean(true).bits() == 0x07);

// The layout of a heap BigInt that these operations read: the sign in bit 7
// of header byte 6, the digit count at byte 8, 64-bit digits from byte 16.
static bool heapBigIntSign(const JSCell* cell) { return reinterpret_cast<const uint8_t*>(cell)[6] & 0x80; }
static uint32_t heapBigIntLength(const JSCell* cell) { return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(cell) + 8); }
static const uint64_t* heapBigIntDigits(const JSCell* cell) { return reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(cell) + 16); }

bool JSValue::isString() const { return isCell() && asCell()->isString(); }
bool JSValue::isSymbol() const { return isCell() && asCell()->isSymbol(); }
bool JSValue::isHeapBigInt() const { return isCell() && asCell()->isHeapBigInt(); }
bool JSValue::isObject() const { return isCell() && asCell()->isObject(); }
JSObject* JSValue::getObject() const { return isObject() ? asObject(asCell()) : nullptr; }

bool JSValue::toBoolean(JSGlobalObject* globalObject) const
{
    if (isInt32())
        return asInt32();
    if (isDouble()) {
        double value = asDouble();
        return value > 0.0 || value < 0.0;
    }
    if (!isCell())
        return m_bits == ValueTrue;
    return toBooleanSlowCase(globalObject);
}

bool JSValue::toBooleanSlowCase(JSGlobalObject* globalObject) const
{
    JSCell* cell = asCell();
    switch (cell->type()) {
    case HeapBigIntType:
        return heapBigIntLength(cell);
    case StringType:
        return static_cast<JSString*>(cell)->length();
    default: {
        if (!(cell->inlineTypeFlags() & FalsyInOwnRealm))
            return true;
        return cell->structure()->realm() != globalObject;
    }
    }
}

bool JSValue::strictEqual(JSGlobalObject* globalObject, JSValue a, JSValue b)
{
    if (a.isInt32() && b.isInt32())
        return a.m_bits == b.m_bits;
    if (a.isNumber() && b.isNumber())
        return a.asNumber() == b.asNumber();
    if (!a.isCellOrEmpty() || !b.isCellOrEmpty() || a.isEmpty() || b.isEmpty())
        return a.m_bits == b.m_bits;
    return strictEqualForCells(globalObject, a.asCell(), b.asCell());
}

bool JSValue::strictEqualForCells(JSGlobalObject* globalObject, JSCell* a, JSCell* b)
{
    if (a->isHeapBigInt()) {
        if (!b->isHeapBigInt())
            return a == b;
        if (heapBigIntSign(a) != heapBigIntSign(b))
            return false;
        uint32_t length = heapBigIntLength(a);
        if (length != heapBigIntLength(b))
            return false;
        const uint64_t* digitsA = heapBigIntDigits(a);
        const uint64_t* digitsB = heapBigIntDigits(b);
        for (uint32_t i = 0; i < length; ++i) {
            if (digitsA[i] != digitsB[i])
                return false;
        }
        return true;
    }
    if (a->isString() && b->isString())
        return JSString::equal(globalObject, static_cast<JSString*>(a), static_cast<JSString*>(b));
    return a == b;
}

JSObject* JSValue::synthesizePrototype(JSGlobalObject* globalObject) const
{
    if (isCell()) {
        JSCell* cell = asCell();
        switch (cell->type()) {
        case StringType:
            return globalObject->stringPrototype();
        case HeapBigIntType:
            return globalObject->bigIntPrototype();
        case SymbolType:
            return globalObject->symbolPrototype();
        default:
            RELEASE_ASSERT(cell->isObject());
            return asObject(cell);
        }
    }
    if (isNumber())
        return globalObject->numberPrototype();
    if (isBoolean())
        return globalObject->booleanPrototype();
    RELEASE_ASSERT(isUndefinedOrNull());
    throwNotAnObjectError(globalObject, *this);
    return nullptr;
}

bool JSValue::getPropertySlot(JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot) const
{
    if (LIKELY(isCell())) {
        JSCell* cell = asCell();
        if (LIKELY(cell->isObject()))
            return asObject(cell)->getPropertySlot(globalObject, name, slot);
        if (cell->isString()) {
            ThrowScope scope(globalObject->vm());
            bool found = static_cast<JSString*>(cell)->getStringPropertySlot(globalObject, name, slot);
            RETURN_IF_EXCEPTION(scope, false);
            if (found)
                return true;
        }
    }
    JSObject* prototype = synthesizePrototype(globalObject);
    if (!prototype)
        return false;
    return prototype->getPropertySlot(globalObject, name, slot);
}

JSValue JSValue::get(JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot) const
{
    ThrowScope scope(globalObject->vm());
    bool found = getPropertySlot(globalObject, name, slot);
    RETURN_IF_EXCEPTION(scope, jsUndefined());
    if (!found)
        return jsUndefined();
    return slot.getValue(globalObject, name);
}

JSValue JSValue::get(JSGlobalObject* globalObject, PropertyName name) const
{
    PropertySlot slot(*this, PropertySlot::InternalMethodType::Get);
    return get(globalObject, name, slot);
}

static void printPointer(PrintStream& out, const void* pointer)
{
    char text[KTL::pointerTextBufferSize];
    KTL::formatPointerWithPrefix(text, pointer);
    out.printf("%s", text);
}

static void dumpString(PrintStream& out, JSString* string)
{
    out.printf("String");
    StringImpl* impl = string->tryGetValueImpl();
    if (string->isRope())
        out.printf(" (rope)");
    if (!impl)
        out.printf(" (unresolved)");
    else {
        if (impl->isAtom())
            out.printf(" (atomic)");
        if (impl->isSymbol())
            out.printf(" (symbol)");
    }
    out.printf(",8Bit:(%d)", string->is8Bit() ? 1 : 0);
    out.printf(",length:(%u)", string->length());
    out.printf(": ");
    if (!impl) {
        out.printf("(null StringImpl*)");
        return;
    }
    if (impl->is8Bit())
        printConvertedUTF8(out, "StringImpl*", tryGetUTF8FromLatin1(impl->span8()));
    else
        printConvertedUTF8(out, "StringImpl*", tryGetUTF8FromUTF16(impl->span16(), Utf8ConversionMode::Default));
}

// The dump is for diagnostics and may meet any word: besides the cell test,
// a cell pointer is 8-byte aligned and lies above the first page.
static bool isPlausibleCellPointer(uint64_t bits)
{
    return !(bits & 7) && bits >= 4096;
}

// Under its short name in a dump with a context, else in full.
static void dumpStructure(PrintStream& out, DumpContext* context, Structure* structure)
{
    if (context)
        structure->dumpBrief(out, context->structures.nameFor(structure).data());
    else
        structure->dump(out);
}

// Where the butterfly's allocation starts: below its out-of-line slots, the
// index bias of array storage and the indexing header.
static const void* butterflyBase(const void* butterfly, Structure* structure)
{
    ptrdiff_t words = structure->outOfLineCapacity() + 1;
    if (hasAnyArrayStorage(structure->indexingModeIncludingHistory()))
        words += static_cast<const Butterfly*>(butterfly)->arrayStorage()->indexBias();
    return static_cast<const char*>(butterfly) - 8 * words;
}

void JSValue::dumpInContext(PrintStream& stream, DumpContext* context, Structure* structure) const
{
    PrintStream& out = stream.begin();
    if (isEmpty())
        out.printf("<JSValue()>");
    else if (isInt32())
        out.printf("Int32: %d", asInt32());
    else if (isDouble())
        out.printf("Double: %" PRId64 ", %lf", static_cast<int64_t>(std::bit_cast<uint64_t>(asDouble())), asDouble());
    else if (isCell() && isPlausibleCellPointer(m_bits)) {
        JSCell* cell = asCell();
        const ClassInfo* classInfo = structure->classInfoForCells();
        // The regular-expression and symbol classes are told apart by their
        // cell types until their class records exist.
        if (classInfo->isSubClassOf(JSString::info()))
            dumpString(out, static_cast<JSString*>(cell));
        else if (cell->type() == SymbolType) {
            out.printf("Symbol: ");
            printPointer(out, cell);
        } else if (classInfo->isSubClassOf(Structure::info())) {
            out.printf("Structure: ");
            dumpStructure(out, context, static_cast<Structure*>(cell));
        } else if (cell->type() == HeapBigIntType) {
            out.printf("BigInt[heap-allocated]: addr=");
            printPointer(out, cell);
            out.printf(", length=%u, sign=%s", heapBigIntLength(cell), heapBigIntSign(cell) ? "true" : "false");
        } else if (classInfo->isSubClassOf(JSObject::info())) {
            auto* object = asObject(cell);
            // WebAssembly GC objects have no butterfly.
            const void* butterfly = cell->type() == WebAssemblyGCObjectType ? nullptr : object->butterfly();
            out.printf("Object: ");
            printPointer(out, cell);
            out.printf(" with butterfly ");
            printPointer(out, butterfly);
            if (butterfly) {
                out.printf("(base=");
                printPointer(out, butterflyBase(butterfly, structure));
                out.printf(")");
            }
            out.printf(" (Structure ");
            dumpStructure(out, context, structure);
            out.printf(")");
        } else {
            out.printf("Cell: ");
            printPointer(out, cell);
            out.printf(" (");
            dumpStructure(out, context, structure);
            out.printf(")");
        }
        out.printf(", StructureID: %u", cell->structureID().bits());
    } else if (isNull())
        out.printf("Null");
    else if (isFalse())
        out.printf("False");
    else if (isTrue())
        out.printf("True");
    else if (isUndefined())
        out.printf("Undefined");
    else
        out.printf("INVALID");
    stream.end();
}

void JSValue::dump(PrintStream& out) const
{
    bool isCellPointer = isCell() && isPlausibleCellPointer(m_bits);
    dumpInContext(out, nullptr, isCellPointer ? asCell()->structure() : nullptr);
}

} // namespace ZVN
