#include "runtime/bytecode/FunctionExecutable.h"

#include "ktl/print/PrintStream.h"
#include "ktl/text/StringConcatenate.h"
#include "parser/FunctionMetadata.h"
#include "parser/SourceProvider.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <atomic>
#include <new>

namespace ZVN {

const ClassInfo UnlinkedFunctionExecutable::s_info = ZVN_CLASS_INFO("UnlinkedFunctionExecutable", nullptr, nullptr, cellTypeRange(UnlinkedFunctionExecutableType, UnlinkedFunctionExecutableType), UnlinkedFunctionExecutable);
const ClassInfo FunctionExecutable::s_info = ZVN_CLASS_INFO("FunctionExecutable", nullptr, nullptr, cellTypeRange(FunctionExecutableType, FunctionExecutableType), FunctionExecutable);

// The singleton function is kept while the executable records it: nothing
// clears the record when the function dies.
template<typename Visitor>
void FunctionExecutable::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* executable = static_cast<FunctionExecutable*>(cell);
    visitor.appendUnbarriered(executable->m_unlinkedExecutable);
    visitor.appendUnbarriered(std::atomic_ref<JSCell*>(executable->m_singleton).load(std::memory_order_relaxed));
    if (FunctionExecutableRareData* rareData = std::atomic_ref<FunctionExecutableRareData*>(executable->m_rareData).load(std::memory_order_acquire)) {
        if (rareData->polyProtoStructure)
            visitor.appendUnbarriered(reinterpret_cast<JSCell*>(StructureID(rareData->polyProtoStructure).decode()));
        visitor.appendUnbarriered(reinterpret_cast<JSCell*>(std::atomic_ref<JSString*>(rareData->asString).load(std::memory_order_relaxed)));
    }
}

ZVN_DEFINE_MARK_CHILDREN(FunctionExecutable, JSCell)

UnlinkedFunctionExecutable::UnlinkedFunctionExecutable(VM& vm, Structure* structure, uint8_t parseMode, const String& declaredName, uint32_t parameterCount)
    : JSCell(vm, structure)
    , m_declaredName(declaredName)
    , m_parameterCountAndFlags(parameterCount & parameterCountMask)
    , m_parseMode(parseMode)
{
}

UnlinkedFunctionExecutable* UnlinkedFunctionExecutable::create(VM& vm, uint8_t parseMode, const String& declaredName, uint32_t parameterCount)
{
    if (!vm.unlinkedFunctionExecutableStructure)
        vm.unlinkedFunctionExecutableStructure = Structure::create(vm, nullptr, jsNull(), TypeInfo(UnlinkedFunctionExecutableType), info());
    void* memory = vm.heapClient.allocateCell<ClassSpace::UnlinkedFunctionExecutable, UnlinkedFunctionExecutable>();
    return new (memory) UnlinkedFunctionExecutable(vm, vm.unlinkedFunctionExecutableStructure, parseMode, declaredName, parameterCount);
}

UnlinkedFunctionExecutable* UnlinkedFunctionExecutable::create(VM& vm, const SourceCode& functionSource, const FunctionMetadata& metadata, bool isBuiltinFunction,
    uint8_t constructAbility, uint8_t inlineAttribute, bool needsClassFieldInitializer, uint32_t privateBrandRequirement,
    bool isBuiltinDefaultClassConstructor)
{
    String name = metadata.m_ident.isNull() ? String() : String(metadata.m_ident.impl());
    UnlinkedFunctionExecutable* executable = create(vm, metadata.m_parseMode, name, metadata.m_parameterCount);
    executable->m_isBuiltinFunction = isBuiltinFunction;
    executable->m_constructAbility = constructAbility ? 0x80000000u : 0;
    executable->m_constructorKindField = static_cast<uint16_t>(metadata.m_constructorKind << 14);
    executable->m_isClassConstructorFunction = isBuiltinDefaultClassConstructor;
    executable->m_source = functionSource;
    executable->m_classSource = metadata.m_classSource;
    executable->m_functionStart = metadata.m_functionStart;
    executable->m_parametersStartOffset = metadata.m_parametersStart;
    executable->m_privateBrandRequirement = privateBrandRequirement;
    executable->m_lexicallyScopedFeatures = metadata.m_lexicallyScopedFeatures;
    executable->m_implementationVisibility = metadata.m_implementationVisibility;
    executable->m_inlineAttribute = inlineAttribute;
    executable->m_superBinding = metadata.m_superBinding;
    executable->m_needsClassFieldInitializer = needsClassFieldInitializer;
    executable->m_isBuiltinDefaultClassConstructor = isBuiltinDefaultClassConstructor;
    return executable;
}

FunctionExecutable* UnlinkedFunctionExecutable::link(VM& vm, JSCell*, const SourceCode& source, int, uint8_t intrinsic, bool)
{
    const SourceCode& range = m_isBuiltinFunction && !m_source.isNull() ? m_source : source;
    FunctionExecutable* executable = FunctionExecutable::create(vm, this, isStrictMode());
    executable->m_sourceProvider = range.provider();
    executable->m_sourceStartOffset = range.startOffset();
    executable->m_sourceEndOffset = range.endOffset();
    executable->m_intrinsic = intrinsic;
    return executable;
}

void UnlinkedFunctionExecutable::destroy(JSCell* cell)
{
    static_cast<UnlinkedFunctionExecutable*>(cell)->~UnlinkedFunctionExecutable();
}

FunctionExecutable::FunctionExecutable(VM& vm, Structure* structure, UnlinkedFunctionExecutable* unlinked, bool isStrictMode)
    : JSCell(vm, structure)
    , m_unlinkedExecutable(unlinked)
    , m_lexicallyScopedFeatures(isStrictMode ? 1 : 0)
{
}

FunctionExecutable* FunctionExecutable::create(VM& vm, UnlinkedFunctionExecutable* unlinked, bool isStrictMode)
{
    if (!vm.functionExecutableStructure)
        vm.functionExecutableStructure = Structure::create(vm, nullptr, jsNull(), TypeInfo(FunctionExecutableType), info());
    void* memory = vm.heapClient.allocateCell<ClassSpace::FunctionExecutable, FunctionExecutable>();
    return new (memory) FunctionExecutable(vm, vm.functionExecutableStructure, unlinked, isStrictMode);
}

void FunctionExecutable::destroy(JSCell* cell)
{
    auto* executable = static_cast<FunctionExecutable*>(cell);
    delete std::exchange(executable->m_rareData, nullptr);
    executable->~FunctionExecutable();
}

FunctionExecutableRareData& FunctionExecutable::ensureRareData()
{
    if (m_rareData)
        return *m_rareData;
    auto* rareData = new FunctionExecutableRareData;
    rareData->parametersStart = m_unlinkedExecutable->parametersStartOffset();
    rareData->functionStart = m_unlinkedExecutable->functionStart();
    rareData->functionEnd = m_unlinkedExecutable->functionEnd();
    // Marking threads read the record through the pointer.
    std::atomic_ref<FunctionExecutableRareData*>(m_rareData).store(rareData, std::memory_order_release);
    return *rareData;
}

uint32_t FunctionExecutable::parametersStart() const
{
    return m_rareData ? m_rareData->parametersStart : m_unlinkedExecutable->parametersStartOffset();
}

uint32_t FunctionExecutable::functionStart() const
{
    return m_rareData ? m_rareData->functionStart : m_unlinkedExecutable->functionStart();
}

uint32_t FunctionExecutable::functionEnd() const
{
    return m_rareData ? m_rareData->functionEnd : m_unlinkedExecutable->functionEnd();
}

void FunctionExecutable::applySourceOverride(const SourceOverride& override)
{
    m_sourceProvider = override.source.provider();
    m_sourceStartOffset = override.source.startOffset();
    m_sourceEndOffset = override.source.endOffset();
    FunctionExecutableRareData& rareData = ensureRareData();
    rareData.parametersStart = override.parametersStart;
    rareData.functionStart = override.functionStart;
    rareData.functionEnd = override.functionEnd;
}

// The characters of the provider from start, at most length of them, cut at
// the provider's end; a start at or past the end gives the empty string.
static String providerText(SourceProvider* provider, uint64_t start, uint64_t length)
{
    if (!provider)
        return String(""_s);
    StringView text = provider->source();
    if (start >= text.length())
        return String(""_s);
    uint64_t available = text.length() - start;
    return text.substring(static_cast<unsigned>(start), static_cast<unsigned>(length < available ? length : available)).toString();
}

JSString* FunctionExecutable::buildSourceText(JSGlobalObject* globalObject)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    UnlinkedFunctionExecutable* unlinked = m_unlinkedExecutable;
    String text;
    if (unlinked->isBuiltinFunction() && (!m_sourceProvider || m_sourceProvider->sourceURL().isEmpty())) {
        text = tryMakeString(ASCIILiteral("function "), unlinked->declaredName(), ASCIILiteral("() { [native code] }"));
        if (text.isNull()) {
            throwOutOfMemoryError(globalObject, scope);
            return nullptr;
        }
    } else if (unlinked->isClassConstructorFunction() && !unlinked->classSource().isNull()) {
        const SourceCode& classSource = unlinked->classSource();
        text = providerText(classSource.provider(), classSource.startOffset(), classSource.endOffset() - classSource.startOffset());
    } else {
        uint64_t length = static_cast<uint64_t>(parametersStart()) + static_cast<uint32_t>(m_sourceEndOffset - m_sourceStartOffset);
        uint32_t start = functionStart();
        text = providerText(m_sourceProvider, start, length > start ? length - start : 0);
    }
    JSString* result = jsString(vm, std::move(text));
    RETURN_IF_EXCEPTION(scope, nullptr);
    return result;
}

JSString* FunctionExecutable::asString(JSGlobalObject* globalObject)
{
    FunctionExecutableRareData& rareData = ensureRareData();
    if (rareData.asString)
        return rareData.asString;
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSString* text = buildSourceText(globalObject);
    RETURN_IF_EXCEPTION(scope, nullptr);
    std::atomic_ref<JSString*>(rareData.asString).store(text, std::memory_order_release);
    vm.writeBarrier(this, JSValue(text));
    return text;
}

// Names are never pending: nothing decodes executables from a cache yet.
CString FunctionExecutable::nameAsUTF8() const
{
    return m_unlinkedExecutable->declaredName().utf8();
}

CodeBlock* FunctionExecutable::findBaselineCodeBlock(CodeBlockKind kind) const
{
    RELEASE_ASSERT(kind == CodeBlockKind::Call || kind == CodeBlockKind::Construct);
    return nullptr;
}

void FunctionExecutable::appendCodeBlockHash(PrintStream& out, uint32_t hash)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    char digits[6];
    for (int i = 5; i >= 0; --i) {
        digits[i] = alphabet[hash % 62];
        hash /= 62;
    }
    out.printf("%.*s", 6, digits);
}

void FunctionExecutable::dump(PrintStream& out) const
{
    CString name = m_unlinkedExecutable->declaredName().utf8();
    out.print(name.data() ? name.data() : "", "#", "<nogen>", "/", "<nogen>", ":[", RawPointer(this), "]");
}

void FunctionExecutable::notifyCreation(VM& vm, JSCell* function, const char* detail)
{
    switch (m_singletonState) {
    case ClearWatchpoint:
        m_singleton = function;
        m_singletonState = IsWatched;
        vm.writeBarrier(this);
        return;
    case IsWatched:
        if (m_singleton == function)
            return;
        m_singleton = nullptr;
        m_singletonState = IsInvalidated;
        m_singletonWatchpointSet.fireAll(vm, detail);
        return;
    case IsInvalidated:
        return;
    }
}

} // namespace ZVN
