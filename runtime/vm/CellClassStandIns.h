#pragma once

// Class records of the VM's internal cell classes whose classes come later
// (executables, code blocks, module-loader records, getter-setter pairs, the
// sentinel cells...): the VM makes their structures at construction.
//
// Stand-ins: each record has its class's name, parent and type range with
// the default cell operations; its class completes it (and takes it to its
// own folder) when it lands. Only the sentinel cell is complete.

#include "runtime/object/ClassInfo.h"
#include "runtime/object/JSCell.h"

namespace ZVN {

#define ZVN_FOR_EACH_STAND_IN_CELL_CLASS(macro)                                                                                                                                                                                                                                \
    macro(ExecutableBase, "ExecutableBase", nullptr, noCellTypeRange())                                                                                                                                                                                                        \
        macro(ScriptExecutable, "ScriptExecutable", &ExecutableBaseInfo, noCellTypeRange())                                                                                                                                                                                    \
            macro(APIWrapper, "API Wrapper", nullptr, cellTypeRange(APIValueWrapperType, APIValueWrapperType))                                                                                                                                                                 \
                macro(ProgramExecutable, "ProgramExecutable", &ScriptExecutableInfo, cellTypeRange(ProgramExecutableType, ProgramExecutableType))                                                                                                                              \
                    macro(PinballCompletion, "PinballCompletion", nullptr, noCellTypeRange())                                                                                                                                                                                  \
                        macro(WebAssemblyStreamingContext, "WebAssemblyStreamingContext", nullptr, cellTypeRange(JSWebAssemblyStreamingContextType, JSWebAssemblyStreamingContextType))                                                                                        \
                            macro(ModuleProgramExecutable, "ModuleProgramExecutable", &ScriptExecutableInfo, cellTypeRange(ModuleProgramExecutableType, ModuleProgramExecutableType))                                                                                          \
                                macro(ModuleLoader, "ModuleLoader", nullptr, cellTypeRange(JSModuleLoaderType, JSModuleLoaderType))                                                                                                                                            \
                                    macro(ModuleRegistryEntry, "ModuleRegistryEntry", nullptr, cellTypeRange(ModuleRegistryEntryType, ModuleRegistryEntryType))                                                                                                                \
                                        macro(ModuleLoadingContext, "ModuleLoadingContext", nullptr, cellTypeRange(ModuleLoadingContextType, ModuleLoadingContextType))                                                                                                        \
                                            macro(ModuleLoaderPayload, "ModuleLoaderPayload", nullptr, cellTypeRange(ModuleLoaderPayloadType, ModuleLoaderPayloadType))                                                                                                        \
                                                macro(ModuleGraphLoadingState, "ModuleGraphLoadingState", nullptr, cellTypeRange(ModuleGraphLoadingStateType, ModuleGraphLoadingStateType))                                                                                    \
                                                    macro(PromiseCombinatorsContext, "PromiseCombinatorsContext", nullptr, cellTypeRange(JSPromiseCombinatorsContextType, JSPromiseCombinatorsContextType))                                                                    \
                                                        macro(PromiseCombinatorsGlobalContext, "PromiseCombinatorsGlobalContext", nullptr, cellTypeRange(JSPromiseCombinatorsGlobalContextType, JSPromiseCombinatorsGlobalContextType))                                        \
                                                            macro(RegExp, "RegExp", nullptr, noCellTypeRange())                                                                                                                                                                \
                                                                macro(SourceCode, "JSSourceCode", nullptr, cellTypeRange(JSSourceCodeType, JSSourceCodeType))                                                                                                                  \
                                                                    macro(TemplateObjectDescriptor, "TemplateObjectDescriptor", nullptr, noCellTypeRange())                                                                                                                    \
                                                                        macro(UnlinkedCodeBlock, "UnlinkedCodeBlock", nullptr, cellTypeRange(UnlinkedProgramCodeBlockType, UnlinkedFunctionCodeBlockType))                                                                     \
                                                                            macro(UnlinkedProgramCodeBlock, "UnlinkedProgramCodeBlock", &UnlinkedCodeBlockInfo, cellTypeRange(UnlinkedProgramCodeBlockType, UnlinkedProgramCodeBlockType))                                     \
                                                                                macro(UnlinkedEvalCodeBlock, "UnlinkedEvalCodeBlock", &UnlinkedCodeBlockInfo, cellTypeRange(UnlinkedEvalCodeBlockType, UnlinkedEvalCodeBlockType))                                             \
                                                                                    macro(UnlinkedFunctionCodeBlock, "UnlinkedFunctionCodeBlock", &UnlinkedCodeBlockInfo, cellTypeRange(UnlinkedFunctionCodeBlockType, UnlinkedFunctionCodeBlockType))                         \
                                                                                        macro(UnlinkedModuleProgramCodeBlock, "UnlinkedModuleProgramCodeBlock", &UnlinkedCodeBlockInfo, cellTypeRange(UnlinkedModuleProgramCodeBlockType, UnlinkedModuleProgramCodeBlockType)) \
                                                                                            macro(CodeBlock, "CodeBlock", nullptr, cellTypeRange(CodeBlockType, CodeBlockType))                                                                                                \
                                                                                                macro(ProgramCodeBlock, "ProgramCodeBlock", &CodeBlockInfo, cellTypeRange(CodeBlockType, CodeBlockType))                                                                       \
                                                                                                    macro(ModuleProgramCodeBlock, "ModuleProgramCodeBlock", &CodeBlockInfo, cellTypeRange(CodeBlockType, CodeBlockType))                                                       \
                                                                                                        macro(EvalCodeBlock, "EvalCodeBlock", &CodeBlockInfo, cellTypeRange(CodeBlockType, CodeBlockType))                                                                     \
                                                                                                            macro(FunctionCodeBlock, "FunctionCodeBlock", &CodeBlockInfo, cellTypeRange(CodeBlockType, CodeBlockType))

namespace StandInCellClasses {
#define ZVN_DECLARE_STAND_IN_CELL_CLASS(name, text, parent, range) extern const ClassInfo name##Info;
ZVN_FOR_EACH_STAND_IN_CELL_CLASS(ZVN_DECLARE_STAND_IN_CELL_CLASS)
#undef ZVN_DECLARE_STAND_IN_CELL_CLASS
} // namespace StandInCellClasses

// A cell whose identity is its meaning: 16 bytes, nothing but its header (and
// a zero word). No script value ever equals one.
class SentinelCell final : public JSCell {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&);
    static SentinelCell* create(VM&, Structure*);

private:
    SentinelCell(VM& vm, Structure* structure)
        : JSCell(vm, structure)
    {
    }
    uint64_t m_unused { 0 };
};
static_assert(sizeof(SentinelCell) == 16);

} // namespace ZVN
