#include "runtime/object/JSCellButterfly.h"

#include "ktl/core/Assertions.h"
#include "runtime/collections/JSSet.h"
#include "runtime/collections/OrderedHashTable.h"
#include "runtime/error/Error.h"
#include "runtime/function/ClonedArguments.h"
#include "runtime/function/DirectArguments.h"
#include "runtime/function/ScopedArguments.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZVN {

const ClassInfo JSCellButterfly::s_info = ZVN_CLASS_INFO("Cell Butterfly", nullptr, nullptr, cellTypeRange(JSCellButterflyType, JSCellButterflyType), JSCellButterfly);

// Every element up to the vector length: the cell is created cleared, so the
// slots an owner has not filled yet hold the empty value.
template<typename Visitor>
void JSCellButterfly::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* butterfly = static_cast<JSCellButterfly*>(cell);
    for (uint32_t i = 0, length = butterfly->m_vectorLength; i < length; ++i)
        visitor.appendUnbarriered(butterfly->elements()[i]);
}

ZVN_DEFINE_MARK_CHILDREN(JSCellButterfly, JSCell)

Structure* JSCellButterfly::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(JSCellButterflyType), info(), IsArray | ContiguousShape | CopyOnWrite);
}

JSCellButterfly::JSCellButterfly(VM& vm, Structure* structure, uint32_t length)
    : JSCell(vm, structure)
    , m_publicLength(length)
    , m_vectorLength(length)
{
}

JSCellButterfly* JSCellButterfly::tryCreateEmpty(VM& vm, Structure* structure)
{
    void* memory = vm.heap.immutableButterflySpace.allocate(sizeof(JSCellButterfly), AllocationFailureMode::ReturnNull);
    if (!memory)
        return nullptr;
    return new (memory) JSCellButterfly(vm, structure, 0);
}

size_t JSCellButterfly::allocationSize(uint64_t length)
{
    RELEASE_ASSERT(length < (uint64_t(1) << 61));
    return static_cast<size_t>(offsetOfElements() + 8 * length);
}

JSCellButterfly* JSCellButterfly::initialize(void* memory, VM& vm, Structure* structure, uint32_t length)
{
    RELEASE_ASSERT(length <= maximumLength);
    auto* cell = new (memory) JSCellButterfly(vm, structure, length);
    if ((structure->indexingModeIncludingHistory() & IndexingShapeMask) == ContiguousShape)
        memset(static_cast<void*>(cell->elements()), 0, 8 * static_cast<size_t>(length));
    return cell;
}

JSCellButterfly* JSCellButterfly::createUninitialized(VM& vm, uint32_t length, AllocationFailureMode failureMode)
{
    void* memory = vm.heap.immutableButterflySpace.allocate(allocationSize(length), failureMode);
    if (!memory)
        return nullptr;
    // The contiguous structure: elements start cleared.
    return initialize(memory, vm, vm.cellButterflyStructure, length);
}

JSCellButterfly* JSCellButterfly::createFromValues(VM& vm, std::span<const JSValue> values)
{
    if (values.size() > maximumLength)
        return nullptr;
    // Created with its elements cleared, as the contiguous shape wants.
    JSCellButterfly* cell = createUninitialized(vm, static_cast<uint32_t>(values.size()));
    if (!values.empty())
        memcpy(static_cast<void*>(cell->elements()), values.data(), values.size_bytes());
    vm.writeBarrier(cell);
    return cell;
}

JSCellButterfly* JSCellButterfly::tryCreate(VM& vm, uint32_t length)
{
    if (length > maximumLength)
        return nullptr;
    return createUninitialized(vm, length, AllocationFailureMode::ReturnNull);
}

void JSCellButterfly::set(VM& vm, uint32_t index, JSValue value)
{
    RELEASE_ASSERT(index < m_vectorLength);
    elements()[index] = value;
    vm.writeBarrier(this, value);
}

// A cleared cell for `count` elements, or null after the out-of-memory error
// (too many elements, or no memory left).
static JSCellButterfly* createOrThrowOutOfMemory(JSGlobalObject* globalObject, ThrowScope& scope, uint64_t count)
{
    JSCellButterfly* cell = count <= JSCellButterfly::maximumLength ? JSCellButterfly::tryCreate(globalObject->vm(), static_cast<uint32_t>(count)) : nullptr;
    if (!cell)
        throwOutOfMemoryError(globalObject, scope);
    return cell;
}

JSCellButterfly* JSCellButterfly::createFromSet(JSGlobalObject* globalObject, JSSet* set)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    JSCellButterfly* table = set->storage();
    uint32_t count = table ? OrderedHashTable::liveCount(table) : 0;
    JSCellButterfly* cell = createOrThrowOutOfMemory(globalObject, throwScope, count);
    if (!cell)
        return nullptr;
    // The owner holds its newest table; deleted entries are skipped.
    uint32_t index = 0;
    for (uint32_t position = 0; table && index < count && OrderedHashTable::next(table, position, OrderedHashTable::setEntrySize); ++position)
        cell->set(vm, index++, OrderedHashTable::keyAt(table, position, OrderedHashTable::setEntrySize));
    RELEASE_ASSERT(index == count);
    return cell;
}

JSCellButterfly* JSCellButterfly::createFromClonedArguments(JSGlobalObject* globalObject, ClonedArguments* arguments)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    uint64_t length = arguments->length(globalObject);
    RETURN_IF_EXCEPTION(throwScope, nullptr);
    JSCellButterfly* cell = createOrThrowOutOfMemory(globalObject, throwScope, length);
    if (!cell || !length)
        return cell;

    uint32_t count = static_cast<uint32_t>(length);
    Butterfly* storage = arguments->butterfly();
    if (storage && (arguments->indexingMode() & IndexingShapeMask) == ContiguousShape) {
        uint32_t copied = std::min(count, storage->publicLength());
        for (uint32_t i = 0; i < copied; ++i) {
            JSValue value = storage->contiguous()[i];
            cell->set(vm, i, value.isEmpty() ? jsUndefined() : value);
        }
        for (uint32_t i = copied; i < count; ++i)
            cell->elements()[i] = jsUndefined();
        return cell;
    }
    for (uint32_t i = 0; i < count; ++i) {
        JSValue value = arguments->getDirectIndex(globalObject, i);
        RETURN_IF_EXCEPTION(throwScope, nullptr);
        cell->set(vm, i, value.isEmpty() ? jsUndefined() : value);
    }
    return cell;
}

// The values of an arguments object's indices below count, read by
// valueAt; empty ones become undefined.
template<typename ValueAt>
static JSCellButterfly* createFromArgumentValues(JSGlobalObject* globalObject, uint32_t count, const ValueAt& valueAt)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    JSCellButterfly* cell = createOrThrowOutOfMemory(globalObject, throwScope, count);
    if (!cell)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        JSValue value = valueAt(i);
        cell->set(vm, i, value.isEmpty() ? jsUndefined() : value);
    }
    return cell;
}

JSCellButterfly* JSCellButterfly::createFromDirectArguments(JSGlobalObject* globalObject, DirectArguments* arguments)
{
    return createFromArgumentValues(globalObject, arguments->internalLength(), [&](uint32_t i) { return arguments->storage()[i]; });
}

JSCellButterfly* JSCellButterfly::createFromScopedArguments(JSGlobalObject* globalObject, ScopedArguments* arguments)
{
    // An unmapped index has no variable to read; fast iteration rules it
    // out, and it copies as a hole would.
    return createFromArgumentValues(globalObject, arguments->internalLength(),
        [&](uint32_t i) { return arguments->isMappedIndex(i) ? arguments->readMappedIndex(i) : JSValue(); });
}

static bool isLeadSurrogate(UChar c) { return (c & 0xfc00) == 0xd800; }
static bool isTrailSurrogate(UChar c) { return (c & 0xfc00) == 0xdc00; }

JSCellButterfly* JSCellButterfly::createFromString(JSGlobalObject* globalObject, JSString* string)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    String text = string->value(globalObject);
    if (throwScope.exception())
        return nullptr;

    unsigned length = text.length();
    size_t count = length;
    if (!text.is8Bit()) {
        std::span<const UChar> units = text.span16();
        count = 0;
        for (unsigned i = 0; i < length; ++i, ++count) {
            if (isLeadSurrogate(units[i]) && i + 1 < length && isTrailSurrogate(units[i + 1]))
                ++i;
        }
    }
    JSCellButterfly* cell = createOrThrowOutOfMemory(globalObject, throwScope, count);
    if (!cell)
        return nullptr;
    auto store = [&](uint32_t index, JSString* element) {
        cell->elements()[index] = JSValue(element);
        vm.writeBarrier(cell, JSValue(element));
    };
    uint32_t index = 0;
    for (unsigned i = 0; i < length; ++i) {
        UChar unit = text[i];
        if (unit <= 0xff) {
            store(index++, vm.smallStrings.singleCharacterString(static_cast<uint8_t>(unit)));
            continue;
        }
        if (isLeadSurrogate(unit) && i + 1 < length && isTrailSurrogate(text[i + 1])) {
            UChar pair[2] = { unit, text[i + 1] };
            store(index++, JSString::create(vm, String(std::span<const UChar>(pair, 2))));
            ++i;
            continue;
        }
        store(index++, JSString::create(vm, String(std::span<const UChar>(&unit, 1))));
    }
    return cell;
}

} // namespace ZVN
