#include "ObjectModelTestSupport.h"

#include "parser/SourceProvider.h"
#include "runtime/bytecode/EvalExecutable.h"
#include "runtime/error/Error.h"
#include "runtime/global/GlobalObjectMethodTable.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

// What the realm's unsafe-eval hook was told, in order ("(null)" for a null
// text).
std::vector<std::string> reports;

void recordUnsafeEval(JSGlobalObject*, const String& text)
{
    if (text.isNull()) {
        reports.push_back("(null)");
        return;
    }
    CString utf8 = text.utf8();
    reports.emplace_back(utf8.data(), utf8.length());
}

class EvalExecutableTest : public ObjectModelTest {
protected:
    static JSGlobalObject* reportingRealm()
    {
        static GlobalObjectMethodTable table = [] {
            GlobalObjectMethodTable copy = JSGlobalObject::s_globalObjectMethodTable;
            copy.reportViolationForUnsafeEval = recordUnsafeEval;
            return copy;
        }();
        static JSGlobalObject* realm = [] {
            JSGlobalObject* created = JSGlobalObject::create(vm(), &table);
            vm().heap.protect(reinterpret_cast<JSCell*>(created));
            return created;
        }();
        return realm;
    }

    void SetUp() override
    {
        ObjectModelTest::SetUp();
        reports.clear();
        reportingRealm()->setEvalEnabled(true);
        reportingRealm()->setEvalPolicy(0);
    }

    static EvalExecutable* evaluate(const SourceCode& source)
    {
        return EvalExecutable::createForDirectEval(reportingRealm(), source, 0, DerivedContextType::None, NeedsClassFieldInitializer::No,
            PrivateBrandRequirement::None, false, false, EvalContextType::None, nullptr, nullptr);
    }

    static ErrorType pendingErrorType()
    {
        Exception* exception = vm().exception();
        auto* error = exception ? jsDynamicCast<ErrorInstance>(exception->value().asCell()) : nullptr;
        return error ? error->errorType() : ErrorType::Error;
    }
};

TEST_F(EvalExecutableTest, ARealmWithEvalDisabledRefusesWithItsMessageAndReportsTheSourceOnce)
{
    reportingRealm()->setEvalEnabled(false, "Refused to evaluate a string as JavaScript"_s);
    EXPECT_FALSE(reportingRealm()->evalEnabled());

    EXPECT_EQ(evaluate(SourceCode(StringSourceProvider::create("1 + 2"_s))), nullptr);
    EXPECT_EQ(pendingErrorType(), ErrorType::EvalError);
    EXPECT_EQ(exceptionMessage(), "Refused to evaluate a string as JavaScript");
    EXPECT_EQ(reports, std::vector<std::string> { "1 + 2" });

    // A source without a provider is reported as a null text.
    vm().clearPendingException();
    EXPECT_EQ(evaluate(SourceCode()), nullptr);
    EXPECT_EQ(pendingErrorType(), ErrorType::EvalError);
    EXPECT_EQ(reports, (std::vector<std::string> { "1 + 2", "(null)" }));
}

// Only the refusal reports: a realm that permits eval, by its flag or by the
// trusted-types policy that still allows it, gets past the check (and then
// meets the code generation that is not there yet).
TEST_F(EvalExecutableTest, EvalIsPermittedByTheFlagOrByPolicyThree)
{
    struct Case {
        bool enabled;
        uint32_t policy;
        bool refused;
    };
    const Case cases[] = {
        { true, 0, false },
        { false, 3, false },
        { false, 2, true },
        { false, 4, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << ", policy " << c.policy);
        vm().clearPendingException();
        reports.clear();
        reportingRealm()->setEvalEnabled(c.enabled, "no eval"_s);
        reportingRealm()->setEvalPolicy(c.policy);
        EXPECT_EQ(evaluate(SourceCode(StringSourceProvider::create("x"_s))), nullptr);
        ASSERT_TRUE(vm().exception());
        EXPECT_EQ(reports.size(), c.refused ? 1u : 0u);
        EXPECT_EQ(pendingErrorType() == ErrorType::EvalError, c.refused);
        if (!c.refused) {
            EXPECT_EQ(exceptionMessage(), "Direct eval is not implemented yet");
        }
    }
    vm().clearPendingException();
}

TEST_F(EvalExecutableTest, RealmsStartWithEvalEnabled)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    EXPECT_TRUE(realm->evalEnabled());
    EXPECT_EQ(realm->evalPolicy(), 0u);
    EXPECT_TRUE(realm->evalDisabledErrorMessage().isNull());
    EXPECT_TRUE(vm().evalExecutableStructure->classInfoForCells()->isSubClassOf(ScriptExecutable::info()));
    EXPECT_STREQ(vm().evalExecutableStructure->classInfoForCells()->className, "EvalExecutable");
}

} // namespace
} // namespace ZVN
