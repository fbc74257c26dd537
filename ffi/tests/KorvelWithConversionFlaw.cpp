// korvel with a deliberately broken conversion (i32 arguments zero-extended),
// so that a test can see the conversion group report the failure exactly.

#include "ffi/FFIValueConversions.h"
#include "ffi/tests/korvel/KorvelDriver.h"

int main(int argc, char** argv)
{
    ZVN::setValueConversionFlawForTesting(ZVN::ValueConversionFlawForTesting::Int32ZeroExtends);
    return ZVN::Korvel::korvelMain(argc, argv);
}
