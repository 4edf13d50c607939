// Fatal checks: abort with "<path>:<line> CHECK(<expr>) failed." or "<path>:<line> Should not be here.".
#pragma once

#include <log/log.h>

#define LITERAL_TO_STRING_INTERNAL(x) #x
#define LITERAL_TO_STRING(x) LITERAL_TO_STRING_INTERNAL(x)

// The text goes through "%s" because it quotes the condition: CHECK(n % 4 == 0) would otherwise
// put a stray % conversion into the format.
#define CHECK(condition)                                                                             \
    LOG_ALWAYS_FATAL_IF(!(condition), "%s",                                                          \
                        __FILE__ ":" LITERAL_TO_STRING(__LINE__) " CHECK(" #condition ") failed.")


// Each operand is evaluated once, and the message shows the operands' text, not their values.
#define CHECK_OP(x, y, suffix, op)                                                                          \
    LOG_ALWAYS_FATAL_IF(!((x)op(y)), "%s",                                                                  \
                        __FILE__ ":" LITERAL_TO_STRING(__LINE__) " CHECK_" #suffix "(" #x "," #y ") failed.")

#define CHECK_EQ(x, y) CHECK_OP(x, y, EQ, ==)
#define CHECK_NE(x, y) CHECK_OP(x, y, NE, !=)
#define CHECK_LE(x, y) CHECK_OP(x, y, LE, <=)
#define CHECK_LT(x, y) CHECK_OP(x, y, LT, <)
#define CHECK_GE(x, y) CHECK_OP(x, y, GE, >=)
#define CHECK_GT(x, y) CHECK_OP(x, y, GT, >)

// Arguments are accepted but dropped, so they are neither evaluated nor logged.
#define TRESPASS(...) LOG_ALWAYS_FATAL("%s", __FILE__ ":" LITERAL_TO_STRING(__LINE__) " Should not be here.")

#ifdef NDEBUG
#define CHECK_DBG CHECK
// Expands to nothing under NDEBUG, so execution carries on past it and the code that follows must
// cope with the case.
#define TRESPASS_DBG(...)
#else
#define CHECK_DBG CHECK
#define TRESPASS_DBG TRESPASS
#endif
