#pragma once

// The VM's table of common property keys, compared by identity: names the
// object model looks for, the well-known symbols and the private names.
// Completed as more of the engine needs names.

#include "runtime/object/Identifier.h"

namespace ZVN {

#define ZVN_FOR_EACH_COMMON_IDENTIFIER(macro)                                                     \
    macro(length, "length")                                                                       \
        macro(underscoreProto, "__proto__")                                                       \
            macro(prototype, "prototype")                                                         \
                macro(constructor, "constructor")                                                 \
                    macro(nullKeyword, "null")                                                    \
                        macro(falseKeyword, "false")                                              \
                            macro(trueKeyword, "true")                                            \
                                macro(undefinedKeyword, "undefined")                              \
                                    macro(then, "then")                                           \
                                        macro(toString, "toString")                               \
                                            macro(valueOf, "valueOf")                             \
                                                macro(toJSON, "toJSON")                           \
                                                    macro(error, "error")                         \
                                                        macro(suppressed, "suppressed")           \
                                                            macro(message, "message")             \
                                                                macro(cause, "cause")             \
                                                                    macro(anonymous, "anonymous") \
                                                                        macro(defaultKeyword, "default") macro(name, "name") macro(displayName, "displayName")

// In the order the well-known symbols are numbered.
#define ZVN_FOR_EACH_WELL_KNOWN_SYMBOL(macro)                          \
    macro(hasInstance)                                                 \
        macro(isConcatSpreadable)                                      \
            macro(asyncIterator)                                       \
                macro(iterator)                                        \
                    macro(match)                                       \
                        macro(matchAll)                                \
                            macro(replace)                             \
                                macro(search)                          \
                                    macro(species)                     \
                                        macro(split)                   \
                                            macro(toPrimitive)         \
                                                macro(toStringTag)     \
                                                    macro(unscopables) \
                                                        macro(dispose) \
                                                            macro(asyncDispose)

class CommonIdentifiers {
public:
    explicit CommonIdentifiers(VM&);

#define ZVN_DECLARE_COMMON_IDENTIFIER(name, text) const Identifier name;
    ZVN_FOR_EACH_COMMON_IDENTIFIER(ZVN_DECLARE_COMMON_IDENTIFIER)
#undef ZVN_DECLARE_COMMON_IDENTIFIER

    // Symbol.hasInstance and the rest, as property keys.
#define ZVN_DECLARE_WELL_KNOWN_SYMBOL(name) const Identifier name##Symbol;
    ZVN_FOR_EACH_WELL_KNOWN_SYMBOL(ZVN_DECLARE_WELL_KNOWN_SYMBOL)
#undef ZVN_DECLARE_WELL_KNOWN_SYMBOL

    // The key of a poly-proto structure's prototype slot (inline slot 0).
    const Identifier polyProtoName;
    // The binding of an anonymous default export and the local name of a
    // namespace export.
    const Identifier starDefaultPrivateName;
    const Identifier starNamespacePrivateName;
};

} // namespace ZVN
