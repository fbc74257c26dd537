#pragma once

#include "ObjectModelTestSupport.h"

#include <string>
#include <vector>

namespace ZVN {

// Structures built by transitions, with keys kept alive for the process.
class StructureTest : public ObjectModelTest {
protected:
    static Structure* fresh(unsigned inlineCapacity = 6)
    {
        return JSObject::createStructure(vm(), globalObject(), jsNull(), inlineCapacity);
    }

    static const Identifier& key(const std::string& text)
    {
        static std::vector<Identifier>* keep = new std::vector<Identifier>;
        keep->push_back(name(text.c_str()));
        return keep->back();
    }

    static Structure* add(Structure* structure, const std::string& text, unsigned attributes = 0, PropertyOffset* offsetOut = nullptr)
    {
        PropertyOffset offset = invalidOffset;
        Structure* target = Structure::addPropertyTransition(vm(), structure, key(text), attributes, offset);
        if (offsetOut)
            *offsetOut = offset;
        return target;
    }
};

} // namespace ZVN
