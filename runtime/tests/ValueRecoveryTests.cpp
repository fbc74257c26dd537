#include "ObjectModelTestSupport.h"
#include "runtime/object/ValueRecoveryDescriptor.h"

#include <bit>

namespace ZVN {

namespace {

class ValueRecoveryTest : public ObjectModelTest {
protected:
    // Locals 0-3 below the frame, the header, `this` and two arguments.
    EncodedJSValue storage[12] {};
    EncodedJSValue* frame = storage + 4;
    Vector<JSValue> constants;

    uint64_t recoverFromLocal0(RecoveryTechnique technique, uint64_t word)
    {
        frame[-1] = word;
        return JSValue::encode(ValueRecoveryDescriptor::inStack(technique, VirtualRegister(-1)).recover(frame, constants));
    }
    static std::string dumped(const ValueRecoveryDescriptor& descriptor) { return printed(descriptor); }
};

using ValueRecoveryDeathTest = ValueRecoveryTest;

} // namespace

TEST_F(ValueRecoveryTest, DescriptorsArePackedNineBytes)
{
    ValueRecoveryDescriptor descriptors[2] = { ValueRecoveryDescriptor::constant(jsNumber(7)), ValueRecoveryDescriptor::unrecoverable() };
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(descriptors);
    EXPECT_EQ(bytes[0], Constant);
    EXPECT_EQ(bytes[9], Unrecoverable);
    uint64_t word;
    memcpy(&word, bytes + 1, 8);
    EXPECT_EQ(word, JSValue::encode(jsNumber(7)));
}

TEST_F(ValueRecoveryTest, IntegerForms)
{
    struct Case {
        RecoveryTechnique technique;
        uint64_t word;
        uint64_t expected;
    };
    const Case cases[] = {
        { Int52InStack, 0xfffffffffffff000ull, JSValue::encode(jsNumber(-1)) },
        { Int52InStack, uint64_t(0x80000000) << 12, std::bit_cast<uint64_t>(2147483648.0) + (uint64_t(1) << 49) },
        { StrictInt52InStack, 0x0000000080000000ull, 0x41e2000000000000ull },
        { StrictInt52InStack, uint64_t(-5), JSValue::encode(jsNumber(-5)) },
        // Only the low four bytes of an int32 slot are read.
        { Int32InStack, 0xdeadbeef00000007ull, 0xfffe000000000007ull },
        { Int32InStack, 0x00000000ffffffffull, JSValue::encode(jsNumber(-1)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.technique) << " " << std::hex << c.word);
        EXPECT_EQ(recoverFromLocal0(c.technique, c.word), c.expected);
    }
}

TEST_F(ValueRecoveryTest, DoublesAreCanonicalised)
{
    for (uint64_t nan : { 0xfff8000000000000ull, 0x7ff0000000000001ull, 0x7ff4000000000000ull, 0xffffffffffffffffull, 0x7ff8000000000000ull })
        EXPECT_EQ(recoverFromLocal0(DoubleInStack, nan), 0x7ffa000000000000ull) << std::hex << nan;
    EXPECT_EQ(recoverFromLocal0(DoubleInStack, std::bit_cast<uint64_t>(-0.0)), 0x8002000000000000ull);
    EXPECT_EQ(recoverFromLocal0(DoubleInStack, std::bit_cast<uint64_t>(3.0)), JSValue::encode(jsNumber(3)));
    EXPECT_EQ(recoverFromLocal0(DoubleInStack, std::bit_cast<uint64_t>(0.0)), JSValue::encode(jsNumber(0)));
    EXPECT_EQ(recoverFromLocal0(DoubleInStack, std::bit_cast<uint64_t>(2.5)), JSValue::encode(jsDoubleNumber(2.5)));
}

TEST_F(ValueRecoveryTest, BoxedFormsConstantsAndOperands)
{
    EXPECT_EQ(recoverFromLocal0(JSValueInStack, 0x0a), 0x0au);
    EXPECT_EQ(recoverFromLocal0(BooleanInStack, 0x07), 0x07u);
    EXPECT_EQ(JSValue::encode(ValueRecoveryDescriptor::constant(jsNull()).recover(frame, constants)), 0x02u);

    frame[5] = JSValue::encode(jsNumber(41));
    EXPECT_EQ(ValueRecoveryDescriptor::inStack(JSValueInStack, VirtualRegister(5)).recover(frame, constants), jsNumber(41));
    constants.append(jsNumber(99));
    constants.append(jsUndefined());
    EXPECT_EQ(ValueRecoveryDescriptor::inStack(JSValueInStack, VirtualRegister(0x40000000)).recover(frame, constants), jsNumber(99));
    EXPECT_EQ(ValueRecoveryDescriptor::inStack(JSValueInStack, VirtualRegister(0x40000001)).recover(frame, constants), jsUndefined());
}

TEST_F(ValueRecoveryTest, Dumps)
{
    using D = ValueRecoveryDescriptor;
    struct Case {
        ValueRecoveryDescriptor descriptor;
        const char* text;
    };
    const Case cases[] = {
        { D::inRegister(JSValueInRegister, 3), "%rbx" },
        { D::inRegister(Int32InRegister, 0), "int32(%rax)" },
        { D::inRegister(StrictInt52InRegister, 15), "strictInt52(%r15)" },
        { D::inRegister(CellInRegister, 8), "cell(%r8)" },
        { D::inRegister(JSValueInFloatRegister, 2), "%xmm2" },
        { D::inRegister(DoubleInFloatRegister, 3), "double(%xmm3)" },
        { D::inStack(JSValueInStack, VirtualRegister(-1)), "*loc0" },
        { D::inStack(JSValueInStack, VirtualRegister(-4)), "*loc3" },
        { D::inStack(DoubleInStack, VirtualRegister(-2)), "*double(loc1)" },
        { D::inStack(Int52InStack, VirtualRegister(0x40000000)), "*int52(const0)" },
        { D::inStack(BooleanInStack, VirtualRegister(5)), "*bool(this)" },
        { D::inStack(CellInStack, VirtualRegister(7)), "*cell(arg2)" },
        { D::inStack(Int32InStack, VirtualRegister(2)), "*int32(codeBlock)" },
        { D::argumentsObject(DirectArgumentsObject, 4000000000u), "DirectArguments(4000000000)" },
        { D::argumentsObject(ClonedArgumentsObject, 1), "ClonedArguments(1)" },
        { D::constant(jsUndefined()), "[Undefined]" },
        { D::unrecoverable(), "!" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(dumped(c.descriptor), c.text);
}

TEST_F(ValueRecoveryDeathTest, ImpossibleDescriptorsEndTheProcess)
{
    EXPECT_DEATH(ValueRecoveryDescriptor::inRegister(Int32InRegister, 0).recover(frame, constants), "");
    EXPECT_DEATH(ValueRecoveryDescriptor::argumentsObject(DirectArgumentsObject, 0).recover(frame, constants), "");
    EXPECT_DEATH(ValueRecoveryDescriptor::unrecoverable().recover(frame, constants), "");
    EXPECT_DEATH(ValueRecoveryDescriptor::make(18, 0).recover(frame, constants), "");
    EXPECT_DEATH(dumped(ValueRecoveryDescriptor::make(18, 0)), "");
    // A constant register beyond the code block's constants.
    EXPECT_DEATH(ValueRecoveryDescriptor::inStack(JSValueInStack, VirtualRegister(0x40000003)).recover(frame, constants), "");
}

} // namespace ZVN
