// Format checking for the functions that take a printf format. MinGW's
// printf (with __USE_MINGW_ANSI_STDIO) is the C99 one, which GCC checks as
// gnu_printf there: its plain "printf" means Microsoft's, without %zu.
#pragma once

#ifdef __MINGW32__
#define PRINTF_LIKE(format_index, first_index) __attribute__((format(gnu_printf, format_index, first_index)))
#else
#define PRINTF_LIKE(format_index, first_index) __attribute__((format(printf, format_index, first_index)))
#endif
