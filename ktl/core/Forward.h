#pragma once

// Declarations of the library's common types, for headers that only name
// them (references, pointers, return types of declared functions): including
// this instead of the defining headers keeps those headers light. Class
// templates are declared without their default arguments, which stay with
// their definitions; spell every argument here (Vector<T, 0>).

#include <cstddef>

namespace KTL {

class ASCIILiteral;
class AbstractLocker;
class AtomString;
class AtomStringImpl;
class AtomStringTable;
class CString;
class Condition;
class Lock;
class MonotonicTime;
class PrintStream;
class Seconds;
class String;
class StringBuilder;
class StringImpl;
class StringView;
class Thread;
class ThreadGroup;
class WordLock;

template<typename T>
class Ref;
template<typename T>
class RefPtr;
template<typename T, typename E>
class Expected;
template<typename E>
class Unexpected;
template<typename T, size_t inlineCapacity>
class Vector;

} // namespace KTL
