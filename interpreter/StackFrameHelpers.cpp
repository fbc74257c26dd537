#include "interpreter/StackFrameHelpers.h"

#include "heap/SlotVisitorInlines.h"
#include "ktl/text/CharacterTypes.h"
#include "ktl/url/URL.h"
#include "runtime/error/StackTraceFrame.h"
#include "runtime/vm/VM.h"

namespace ZVN {

// Code blocks are not collected cells yet (they answer isLive themselves),
// so only the callee is appended. The visitor's append brings a block's mark
// bits up to the current marking version before marking.
void StackFrame::visitCells(SlotVisitor& visitor, const StackTraceFrame& frame)
{
    visitor.append(frame.callee());
}

// Whether the URL's scheme is "blob", read as a URL parser reads it: leading
// spaces and control characters skipped, tabs and line breaks anywhere in
// the scheme ignored, letters in either case.
static bool isBlobURL(const String& url)
{
    static constexpr char blob[] = "blob";
    unsigned length = url.length();
    unsigned index = 0;
    while (index < length && url[index] <= 0x20)
        ++index;
    unsigned matched = 0;
    for (; index < length; ++index) {
        UChar c = url[index];
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (matched == 4)
            return c == ':';
        if (KTL::toASCIILower(c) != blob[matched])
            return false;
        ++matched;
    }
    return false;
}

String sourceURLForFrame(VM& vm, const StackTraceFrame& frame, const String& url)
{
    if (!vm.sourceURLHook || protocolIsInWebFamily(url) || isBlobURL(url))
        return url.isNull() ? emptyString() : url;
    String replacement = vm.sourceURLHook->sourceURLForFrame(frame, url);
    if (!replacement.isNull())
        return replacement;
    return url.isNull() ? emptyString() : url;
}

} // namespace ZVN
