// The lexer over 8-bit (Latin-1) source text.

#include "parser/LexerImpl.h"

namespace ZVN {

template class Lexer<LChar>;

} // namespace ZVN
