// One program, built with one kind of code from others at a time.
#if defined(WITH_DEBIAN_ARCHIVE)
#include <zlib.h>
#elif defined(WITH_FOREIGN_HEADER)
#include "foreign_inline.h"
#elif defined(WITH_FOREIGN_ARCHIVE)
int foreign_answer(void);
#endif

int main(void) {
#if defined(WITH_DEBIAN_ARCHIVE)
    return zlibVersion()[0] == '0';
#elif defined(WITH_FOREIGN_HEADER)
    return foreign_inline() != 7;
#elif defined(WITH_FOREIGN_ARCHIVE)
    return foreign_answer() != 42;
#else
    return 0;
#endif
}
