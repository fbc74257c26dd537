#include "runtime/object/StaticPropertyTable.h"

#include "ktl/core/Assertions.h"
#include "ktl/text/StringImpl.h"
#include "runtime/function/CallData.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"

#include <cstring>

namespace ZVN {

const StaticPropertyEntry* StaticPropertyTable::entry(const KTL::StringImpl* key) const
{
    if (!key || key->isSymbol() || !key->is8Bit())
        return nullptr;
    const StaticPropertyEntry* all = entries();
    for (int32_t i = 0; i < numberOfValues; ++i) {
        const StaticPropertyEntry& candidate = all[i];
        if (!candidate.nameLengthPlusOne || candidate.nameLengthPlusOne - 1 != key->length())
            continue;
        if (!std::memcmp(candidate.name, key->span8().data(), key->length()))
            return &candidate;
    }
    return nullptr;
}

const StaticPropertyEntry* findStaticProperty(const ClassInfo* classInfo, const KTL::StringImpl* key)
{
    for (const ClassInfo* info = classInfo; info; info = info->parentClass) {
        if (const StaticPropertyTable* table = info->staticPropHashTable) {
            if (const StaticPropertyEntry* entry = table->entry(key))
                return entry;
        }
    }
    return nullptr;
}

bool reifyStaticProperty(VM& vm, JSGlobalObject* globalObject, JSObject* object, const KTL::StringImpl* key, const StaticPropertyEntry& entry)
{
    unsigned attributes = entry.attributes & 0xff & ~PropertyAttribute::Accessor;
    Identifier name = Identifier::fromUid(*const_cast<KTL::StringImpl*>(key));
    if (entry.attributes & StaticPropertyEntry::ConstantIntegerKind)
        return object->putDirect(vm, name, jsNumber(static_cast<double>(static_cast<int64_t>(entry.firstValue))), attributes);
    if (entry.attributes & StaticPropertyEntry::HostFunctionKind) {
        auto function = reinterpret_cast<NativeFunction>(entry.firstValue);
        JSFunction* cell = JSFunction::create(vm, globalObject, static_cast<unsigned>(entry.secondValue), String(const_cast<KTL::StringImpl*>(key)), function, 0, entry.intrinsic);
        return object->putDirect(vm, name, JSValue(cell), attributes);
    }
    RELEASE_ASSERT_NOT_REACHED();
}

} // namespace ZVN
