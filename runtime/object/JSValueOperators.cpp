// The + operator's generic path and loose equality (==).

#include "runtime/object/JSValueOperators.h"

#include "ktl/text/StringConcatenate.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <limits>

namespace ZVN {

namespace {

// Concatenations shorter than this are copied into one flat string at once.
constexpr unsigned maxFlatConcatenationLength = 11;

// The total length of two strings, false when it passes the longest string.
bool totalLength(unsigned a, unsigned b, int32_t& total)
{
    int32_t left = static_cast<int32_t>(a);
    int32_t right = static_cast<int32_t>(b);
    return left >= 0 && right >= 0 && !__builtin_add_overflow(left, right, &total);
}

// The rope of two non-empty string cells.
JSValue concatenateCells(JSGlobalObject* globalObject, ThrowScope& scope, JSString* left, JSString* right)
{
    if (!left->length())
        return right;
    if (!right->length())
        return left;
    int32_t total;
    if (!totalLength(left->length(), right->length(), total)) {
        throwOutOfMemoryError(globalObject, scope);
        return JSValue();
    }
    return JSRopeString::create(scope.vm(), left, right);
}

// A string cell and the text of a primitive, joined flat when short.
JSValue concatenateWithText(JSGlobalObject* globalObject, ThrowScope& scope, JSString* cell, String text, bool textFirst)
{
    VM& vm = scope.vm();
    unsigned textLength = text.length();
    if (!cell->length())
        return jsString(vm, std::move(text));
    if (!textLength)
        return cell;
    int32_t total;
    if (!totalLength(cell->length(), textLength, total)) {
        throwOutOfMemoryError(globalObject, scope);
        return JSValue();
    }
    if (cell->isRope() || static_cast<unsigned>(total) > maxFlatConcatenationLength) {
        JSString* textCell = jsString(vm, std::move(text));
        return textFirst ? JSRopeString::create(vm, textCell, cell) : JSRopeString::create(vm, cell, textCell);
    }
    StringView cellText(cell->tryGetValueImpl());
    String joined = textFirst ? tryMakeString(StringView(text), cellText) : tryMakeString(cellText, StringView(text));
    if (joined.isNull()) {
        throwOutOfMemoryError(globalObject, scope);
        return JSValue();
    }
    return JSString::create(vm, std::move(joined));
}

// ToNumeric of a primitive that is not a string: numbers and BigInts as
// they are, the other primitives through ToNumber (a symbol throws).
JSValue toNumeric(JSGlobalObject* globalObject, JSValue value)
{
    if (value.isNumber() || value.isHeapBigInt())
        return value;
    return jsNumber(value.toNumber(globalObject));
}

} // namespace

JSValue jsAddSlowCase(JSGlobalObject* globalObject, JSValue x, JSValue y)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue left = x.isCell() ? x.asCell()->toPrimitive(globalObject, NoPreference) : x;
    RETURN_IF_EXCEPTION(scope, JSValue());
    JSValue right = y.isCell() ? y.asCell()->toPrimitive(globalObject, NoPreference) : y;
    RETURN_IF_EXCEPTION(scope, JSValue());

    if (left.isString()) {
        JSString* leftString = asString(left);
        if (right.isCell()) {
            JSString* rightString = right.toString(globalObject);
            RETURN_IF_EXCEPTION(scope, JSValue());
            return concatenateCells(globalObject, scope, leftString, rightString);
        }
        String text = right.toKTLStringSlowCase(globalObject);
        RETURN_IF_EXCEPTION(scope, JSValue());
        return concatenateWithText(globalObject, scope, leftString, std::move(text), false);
    }
    if (right.isString()) {
        JSString* rightString = asString(right);
        if (left.isCell()) {
            JSString* leftString = left.toString(globalObject);
            RETURN_IF_EXCEPTION(scope, JSValue());
            return concatenateCells(globalObject, scope, leftString, rightString);
        }
        String text = left.toKTLStringSlowCase(globalObject);
        RETURN_IF_EXCEPTION(scope, JSValue());
        return concatenateWithText(globalObject, scope, rightString, std::move(text), true);
    }

    JSValue leftNumeric = toNumeric(globalObject, left);
    RETURN_IF_EXCEPTION(scope, JSValue());
    JSValue rightNumeric = toNumeric(globalObject, right);
    RETURN_IF_EXCEPTION(scope, JSValue());
    if (leftNumeric.isNumber() && rightNumeric.isNumber())
        return jsNumber(leftNumeric.asNumber() + rightNumeric.asNumber());
    if (leftNumeric.isHeapBigInt() && rightNumeric.isHeapBigInt()) {
        JSBigInt* sum = JSBigInt::add(globalObject, static_cast<JSBigInt*>(leftNumeric.asCell()), static_cast<JSBigInt*>(rightNumeric.asCell()));
        RETURN_IF_EXCEPTION(scope, JSValue());
        return sum;
    }
    throwTypeError(globalObject, scope, "Invalid mix of BigInt and other type in addition."_s);
    return JSValue();
}

namespace {

// An object that masquerades as undefined does so only in its own realm.
bool masqueradesAsUndefined(JSGlobalObject* globalObject, JSCell* cell)
{
    Structure* structure = cell->structure();
    return (structure->typeInfoInlineFlags() & FalsyInOwnRealm) && structure->realm() == globalObject;
}

} // namespace

bool JSValue::equalSlowCase(JSGlobalObject* globalObject, JSValue x, JSValue y)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    while (true) {
        if (x.isNumber() && y.isNumber())
            return x.asNumber() == y.asNumber();
        if (x.m_bits == y.m_bits)
            return true;
        // s is the operand that is not a number when exactly one is; the
        // rules below are symmetric otherwise.
        JSValue s = x;
        JSValue p = y;
        if (x.isNumber())
            std::swap(s, p);

        if (s.isUndefinedOrNull()) {
            if (p.isUndefinedOrNull())
                return true;
            return p.isCell() && masqueradesAsUndefined(globalObject, p.asCell());
        }
        if (p.isUndefinedOrNull())
            return s.isCell() && masqueradesAsUndefined(globalObject, s.asCell());

        bool sIsObject = s.isObject();
        bool pIsObject = p.isObject();
        if (sIsObject && pIsObject)
            return false;
        if (sIsObject || pIsObject) {
            // The object becomes its primitive and the comparison starts
            // again; symbols take part, so a wrapper equals its symbol.
            JSValue& object = sIsObject ? s : p;
            object = object.asCell()->toPrimitive(globalObject, NoPreference);
            RETURN_IF_EXCEPTION(scope, false);
            if (s.isInt32() && p.isInt32())
                return s.asInt32() == p.asInt32();
            x = s;
            y = p;
            continue;
        }
        if (s.isSymbol() || p.isSymbol())
            return false;

        // Both are primitives among string, number, boolean and BigInt, and
        // not both numbers. Each pair of kinds is taken in either order.
        JSValue string = s.isString() ? s : p.isString() ? p
                                                         : JSValue();
        if (string) {
            JSValue other = string == s ? p : s;
            if (other.isString())
                return JSString::equal(globalObject, asString(s), asString(p));
            if (other.isNumber() || other.isBoolean()) {
                double number = other.isBoolean() ? (other.isTrue() ? 1 : 0) : other.asNumber();
                double stringNumber = asString(string)->toNumber(globalObject);
                RETURN_IF_EXCEPTION(scope, false);
                return number == stringNumber;
            }
            ASSERT(other.isHeapBigInt());
            StringView text = asString(string)->view(globalObject);
            RETURN_IF_EXCEPTION(scope, false);
            JSBigInt* parsed = JSBigInt::parseStringOrNull(globalObject, text);
            RETURN_IF_EXCEPTION(scope, false);
            if (!parsed)
                return false;
            auto* bigInt = static_cast<JSBigInt*>(other.asCell());
            return parsed == bigInt || JSBigInt::equals(parsed, bigInt);
        }
        JSValue boolean = s.isBoolean() ? s : p.isBoolean() ? p
                                                            : JSValue();
        if (boolean) {
            JSValue other = boolean == s ? p : s;
            if (other.isBoolean())
                return false;
            JSValue number = jsNumber(boolean.isTrue() ? 1 : 0);
            if (other.isNumber())
                return number.asNumber() == other.asNumber();
            return JSBigInt::equalsToNumber(static_cast<JSBigInt*>(other.asCell()), number);
        }
        if (s.isHeapBigInt() && p.isHeapBigInt())
            return JSBigInt::equals(static_cast<JSBigInt*>(s.asCell()), static_cast<JSBigInt*>(p.asCell()));
        if (s.isHeapBigInt() && p.isNumber())
            return JSBigInt::equalsToNumber(static_cast<JSBigInt*>(s.asCell()), p);
        if (p.isHeapBigInt() && s.isNumber())
            return JSBigInt::equalsToNumber(static_cast<JSBigInt*>(p.asCell()), s);
        return false;
    }
}

} // namespace ZVN
