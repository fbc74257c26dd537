#include "runtime/json/LiteralParser.h"

namespace ZVN {

bool tryParseJSONP(VM&, StringView, bool, Vector<JSONPEntry>&)
{
    return false;
}

} // namespace ZVN
