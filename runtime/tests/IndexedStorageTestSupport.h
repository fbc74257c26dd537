#pragma once

#include "ObjectModelTestSupport.h"
#include "heap/CompleteSubspace.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/SparseArrayValueMap.h"

#include <bit>
#include <cstring>
#include <vector>

namespace ZVN {

class IndexedStorageTest : public ObjectModelTest {
protected:
    // A plain final object (the kind that stays on the fast definition
    // route), with its prototype Object.prototype.
    static JSObject* finalObject(unsigned inlineCapacity = 0)
    {
        return JSObject::create(vm(), Structure::create(vm(), globalObject(), globalObject()->objectPrototype(), TypeInfo(FinalObjectType), JSObject::info(), NonArray, inlineCapacity));
    }
    // An array with the realm's structure for mode.
    static JSObject* array(IndexingType mode = IsArray)
    {
        Structure* structure = globalObject()->arrayStructureForIndexingType(mode);
        EXPECT_NE(structure, nullptr);
        return JSObject::create(vm(), structure);
    }
    // An int32 array holding the values, 0 meaning a hole.
    static JSObject* int32Array(std::initializer_list<int> values)
    {
        JSObject* object = array();
        Butterfly* butterfly = object->createInitialInt32(vm(), static_cast<unsigned>(values.size()));
        unsigned i = 0;
        for (int value : values) {
            butterfly->contiguous()[i] = value ? jsNumber(value) : JSValue();
            ++i;
        }
        return object;
    }
    // A copy-on-write array of the shape over a fresh immutable store.
    static JSObject* copyOnWriteArray(IndexingType shape, std::vector<uint64_t> words)
    {
        std::string text(words.size(), 'x');
        JSCellButterfly* store = JSCellButterfly::createFromString(globalObject(), string(text.c_str()));
        auto* elements = reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(store) + JSCellButterfly::offsetOfElements());
        for (size_t i = 0; i < words.size(); ++i)
            elements[i] = words[i];
        JSObject* object = array(IsArray | CopyOnWrite | shape);
        object->setButterflyDirectly(reinterpret_cast<Butterfly*>(elements));
        return object;
    }

    static uint64_t bits(JSValue value) { return JSValue::encode(value); }
    static uint64_t bits(double value) { return std::bit_cast<uint64_t>(value); }
    static IndexingType shapeOf(JSObject* object) { return object->indexingMode() & IndexingShapeMask; }
    static size_t blockSize(JSObject* object, size_t preCapacity = 0)
    {
        Butterfly* butterfly = object->butterfly();
        return CompleteSubspace::cellSize(butterfly->base(preCapacity, object->structure()->outOfLineCapacity()));
    }
};

} // namespace ZVN
