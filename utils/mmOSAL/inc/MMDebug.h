/* The system's one logging call: level, source file name, line, printf-style format. */
#ifndef MM_DEBUG_H
#define MM_DEBUG_H

#include "pym.h"

#define MM_LOG_INFO PYM_LEVEL_INFO
#define MM_LOG_ERROR PYM_LEVEL_ERROR
#define MM_LOG_WARN PYM_LEVEL_WARN

#define MM_LOG(level, ...) PYM_debug_v2((level), __FILE_NAME__, __LINE__, __VA_ARGS__)

#endif /* MM_DEBUG_H */
