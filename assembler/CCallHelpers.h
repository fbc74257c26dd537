#pragma once

// Call set-up on top of the macro assembler. For now: the parallel-move
// resolver that puts argument values into their registers as if all moves
// happened at once.

#include "assembler/MacroAssembler.h"

namespace ZVN {

// One register-to-register move of a parallel set.
template<typename RegisterType>
struct ParallelMove {
    RegisterType source;
    RegisterType destination;
};

enum ParallelMoveState : uint8_t {
    ParallelMovePending = 0,
    ParallelMoveInProgress = 1,
    ParallelMoveDone = 2,
};

class CCallHelpers : public MacroAssembler {
public:
    // Emits the moves so that every source is read before it is
    // overwritten; cycles go through r11 (xmm15 for XMM registers). Callers
    // leave out moves whose source is already their destination. Ends the
    // process when the scratch register is not available (reason 145).
    template<typename RegisterType, size_t inlineCapacity>
    void emitParallelMoves(KTL::Vector<ParallelMove<RegisterType>, inlineCapacity>&& moves)
    {
        if (!allowScratchRegister())
            crashWithReason(parallelMoveScratchInUseCrashReason);
        setAllowScratchRegister(false);
        KTL::Vector<uint8_t, inlineCapacity> states;
        states.fill(ParallelMovePending, moves.size());
        for (size_t i = 0; i < moves.size(); ++i) {
            if (states[i] == ParallelMovePending)
                resolveParallelMove(moves, states, i, scratchFor(RegisterType()));
        }
        setAllowScratchRegister(true);
        moves.clear();
    }

    // Emits move pos after every move that still reads its destination.
    template<typename RegisterType, size_t inlineCapacity>
    void resolveParallelMove(KTL::Vector<ParallelMove<RegisterType>, inlineCapacity>& moves, KTL::Vector<uint8_t, inlineCapacity>& states, size_t pos, RegisterType scratch)
    {
        states[pos] = ParallelMoveInProgress;
        for (size_t i = 0; i < moves.size(); ++i) {
            if (moves[i].source != moves[pos].destination)
                continue;
            if (states[i] == ParallelMoveInProgress) {
                // Move i is on the current chain: a cycle. Save its source.
                if (moves[i].source != scratch)
                    emitRegisterMove(moves[i].source, scratch);
                moves[i].source = scratch;
            } else if (states[i] == ParallelMovePending)
                resolveParallelMove(moves, states, i, scratch);
        }
        if (moves[pos].source != moves[pos].destination)
            emitRegisterMove(moves[pos].source, moves[pos].destination);
        states[pos] = ParallelMoveDone;
    }

private:
    static RegisterID scratchFor(RegisterID) { return scratchRegisterID; }
    static XMMRegisterID scratchFor(XMMRegisterID) { return fpTempRegister; }
    void emitRegisterMove(RegisterID source, RegisterID destination) { m_assembler.movq_rr(source, destination); }
    void emitRegisterMove(XMMRegisterID source, XMMRegisterID destination) { m_assembler.movaps_rr(source, destination); }
};

} // namespace ZVN
