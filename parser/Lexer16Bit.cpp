// The lexer over 16-bit (UTF-16) source text.

#include "parser/LexerImpl.h"

namespace ZVN {

template class Lexer<UChar>;

} // namespace ZVN
