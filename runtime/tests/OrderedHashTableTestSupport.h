#pragma once

// For the tests of the Map and Set storage: the collection's structure, made
// once for the process, and the text of a string key read back from it.

#include "ObjectModelTestSupport.h"

#include <string>

namespace ZVN {

template<typename Collection>
class OrderedCollectionTest : public ObjectModelTest {
protected:
    static Structure* collectionStructure()
    {
        static Structure* structure = Collection::createStructure(vm(), globalObject(), jsNull());
        return structure;
    }
    static std::string keyText(JSValue key)
    {
        CString text = asString(key)->value(globalObject()).utf8();
        return std::string(text.data(), text.length());
    }
};

} // namespace ZVN
