#pragma once

// Running one microtask job: the job kind and second job byte of a queued
// task pick what runs, with the task's four arguments, in a realm.
//
// Stand-in until promises are built: no job kind is known yet; every job goes
// to the runner installed with setMicrotaskJobRunnerForTesting, and running a
// job without one is an internal error. The prepared calls are empty.

#include "runtime/object/JSValue.h"

#include <cstdint>
#include <span>

namespace ZVN {

class JSGlobalObject;
class VM;

// The prepared calls of one batch, one per job kind, so that repeated jobs of
// one kind reuse their call frames; released at the end of the batch.
class MicrotaskPreparedCalls {
public:
    MicrotaskPreparedCalls() = default;
    MicrotaskPreparedCalls(const MicrotaskPreparedCalls&) = delete;
    MicrotaskPreparedCalls& operator=(const MicrotaskPreparedCalls&) = delete;
};

void runMicrotaskJob(JSGlobalObject*, VM&, uint8_t jobKind, uint8_t secondJobByte, std::span<const JSValue, 4> arguments, MicrotaskPreparedCalls*);

using MicrotaskJobRunner = void (*)(JSGlobalObject*, VM&, uint8_t jobKind, uint8_t secondJobByte, std::span<const JSValue, 4> arguments, MicrotaskPreparedCalls*);
void setMicrotaskJobRunnerForTesting(MicrotaskJobRunner);

} // namespace ZVN
