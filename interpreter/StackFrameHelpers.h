#pragma once

// What a stack trace needs of its frames besides their text: marking the
// cells a frame holds, and the source URL a frame shows, which an embedding
// program may replace.

#include "ktl/text/String.h"

namespace ZVN {

class SlotVisitor;
class StackTraceFrame;
class VM;

namespace StackFrame {

// Appends the frame's callee (and, once code blocks are collected cells,
// its code block) to the visitor: skipped when already marked, unless the
// visitor revisits marked cells while the heap is analysed.
void visitCells(SlotVisitor&, const StackTraceFrame&);

} // namespace StackFrame

// Installed by an embedding program in VM::sourceURLHook.
class SourceURLHook {
public:
    virtual ~SourceURLHook() = default;
    // The URL to show for the frame instead of url, or the null string to
    // keep url.
    virtual String sourceURLForFrame(const StackTraceFrame&, const String& url) = 0;
};

// The URL shown for a frame whose source has the given URL: never null (the
// empty string at least). With a hook, HTTP(S) and blob URLs stay as they
// are; the hook decides the others.
String sourceURLForFrame(VM&, const StackTraceFrame&, const String& url);

} // namespace ZVN
