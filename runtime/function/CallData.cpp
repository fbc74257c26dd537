#include "runtime/function/CallData.h"

#include "runtime/object/ClassInfo.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/Structure.h"

namespace ZVN {

CallData getCallData(JSValue value)
{
    CallData callData;
    if (!value.isCell())
        return callData;
    JSCell* cell = value.asCell();
    cell->methodTable()->callTargetFor(cell, callData);
    return callData;
}

} // namespace ZVN
